#!/usr/bin/env bash
# Sets up a Debian or Ubuntu machine for zonedial, builds it, and then opens
# the remote (run), opens it against the bundled receiver simulator (try),
# runs every test (test), makes and proves the Windows build (windows), or
# makes the release set in release/ (release): the Debian package, the
# Windows zip and installer, the source of the Qt they ship, and SHA256SUMS,
# the same byte for byte from any clone of the same commit, and signed when
# ZONEDIAL_SIGN_PKCS12 and ZONEDIAL_SIGN_PASSWORD give a certificate.
set -euo pipefail

usage() {
    echo "usage: scripts/bootstrap.sh run|try|test|windows|release" >&2
    exit 2
}
[[ $# -eq 1 ]] || usage
mode=$1
[[ $mode == run || $mode == try || $mode == test || $mode == windows || $mode == release ]] || usage

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZONEDIAL_BUILD_DIR:-$root/build}

# The tests and checks leave the user's home as they found it, but for the
# build cache: what it holds is compared before and after.
if [[ $mode == test || $mode == windows ]]; then
    home_before=$(mktemp)
    trap 'rm -f "$home_before"' EXIT
    "$root/tests/home-unchanged.sh" snapshot "$home_before"
fi

packages=(build-essential cmake ninja-build)
case $mode in
run | try)
    # xcb: the remote shows Qt 5 the accessibility bus on the X root window;
    # iproute2: the try-it command's network of its own.
    packages+=(qtbase5-dev qtbase5-dev-tools libxcb1-dev pkg-config iproute2)
    ;;
test)
    # Qt 6 as well as Qt 5; a real X server, a font and xdotool for the tests
    # that look at the window; a Wayland compositor with XWayland and Qt's
    # Wayland platforms for the session tests; the tools that check the
    # desktop files, the Debian package and the Windows resources, and make
    # the manual pages; xcb for the benchmark's probe and the accessibility
    # bus; network namespaces and another user for the tests that need them;
    # the accessibility stack (bus launcher, registry, pyatspi) with a
    # session bus of its own; dbus-x11, as desktops have it, so that the
    # check of the home proves no test autolaunches a bus there.
    packages+=(qtbase5-dev qtbase5-dev-tools qt6-base-dev qt6-qpa-plugins xvfb xdotool
               fonts-dejavu-core weston xwayland qtwayland5 qt6-wayland desktop-file-utils
               appstream file lintian help2man binutils-mingw-w64-x86-64 icoutils libxcb1-dev
               libxcb-xtest0-dev pkg-config iproute2 util-linux
               at-spi2-core python3-pyatspi dbus dbus-x11 libglib2.0-bin curl)
    ;;
windows)
    # MinGW-w64 of the posix thread model, which Qt needs, and Debian's tools
    # to unpack and patch Qt's source package; Wine (64-bit) with its own fonts in an X
    # server of its own, NSIS for the installer, and what the checks of the
    # packages use: xdotool, xprop, ImageMagick, icoutils, curl, unzip; Qt 5
    # for Linux and xcb, for the receiver simulator that stands for the
    # receivers on the network; network namespaces for the tests; openssl,
    # osslsigncode and 7-Zip to sign the packages and look into the installer.
    packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
               dpkg-dev patch xz-utils perl wine wine64 fonts-wine xvfb nsis xdotool x11-utils
               imagemagick icoutils curl unzip qtbase5-dev libxcb1-dev pkg-config iproute2
               util-linux osslsigncode openssl 7zip)
    ;;
release)
    # What the Debian package and the Windows build are made with (no Wine:
    # the release runs no tests), git for the commit's time, and
    # osslsigncode for signing.
    packages+=(qtbase5-dev qtbase5-dev-tools libxcb1-dev pkg-config dpkg-dev file help2man
               g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
               patch xz-utils perl nsis osslsigncode git)
    ;;
esac

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
        missing+=("$package")
    fi
done

# Root for apt: directly, or through sudo where it can ask or need not;
# where neither works, the command to run as root is printed instead.
can_be_root=yes
sudo=()
if [[ $(id -u) -ne 0 ]]; then
    if command -v sudo >/dev/null && { [[ -t 0 ]] || sudo -n true 2>/dev/null; }; then
        sudo=(sudo)
    else
        can_be_root=
    fi
fi
as_root() { # COMMAND...
    if [[ -z $can_be_root ]]; then
        echo "zonedial: this needs root; run it as root, then this command again:" >&2
        echo "    sudo $*" >&2
        exit 1
    fi
    "${sudo[@]}" "$@"
}

if [[ ${#missing[@]} -gt 0 ]]; then
    echo "zonedial: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    [[ -n $can_be_root ]] || as_root apt-get install -y --no-install-recommends "${missing[@]}"
    as_root apt-get update
    as_root apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
# Tests run in a network namespace of their own: whatever they do, and the
# searches for receivers that some of them start, stays on this machine.
# Where the machine gives no namespace, the tests that search are left out.
run_tests() { # [WRAPPER...] -- CTEST_ARGUMENTS...
    local wrapper=() leave_out=()
    while [[ $1 != -- ]]; do
        wrapper+=("$1")
        shift
    done
    shift
    if ! "$root/tests/in-private-network.sh" --available; then
        echo "zonedial: no network namespace here; the tests labelled 'searches' are left out" >&2
        leave_out=(--label-exclude searches)
    fi
    "$root/tests/in-private-network.sh" "${wrapper[@]}" \
        ctest --output-on-failure --parallel "$jobs" "${leave_out[@]}" "$@"
}
configure_and_build() { # BUILD_DIR CMAKE_OPTIONS...
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$dir" --parallel "$jobs"
}

# Debian's source packages in apt's sources, for Qt's source: an entry of the
# same archives, suites and components as the machine's own list, made once.
add_debian_sources() {
    apt-get source --print-uris qtbase-opensource-src >/dev/null 2>&1 && return
    echo "zonedial: adding Debian's source packages to apt's sources"
    local list
    list=$(mktemp)
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$list"
        as_root install -m 644 "$list" /etc/apt/sources.list.d/zonedial-deb-src.sources
    else
        sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list >"$list"
        as_root install -m 644 "$list" /etc/apt/sources.list.d/zonedial-deb-src.list
    fi
    rm -f "$list"
    as_root apt-get update
}
# Qt for Windows from Debian's source package, and the licences and notices
# the Windows packages carry for it, each made once per machine: sets qt and
# notices.
prepare_windows_qt() {
    if ! qt=$("$root/windows/build-qt.sh" --cached 2>/dev/null); then
        add_debian_sources
        qt=$("$root/windows/build-qt.sh")
    fi
    if ! notices=$("$root/windows/qt-notices.sh" --cached "$qt"); then
        add_debian_sources
        notices=$("$root/windows/qt-notices.sh" "$qt")
    fi
}
# configure_windows_build BUILD_DIR CMAKE_OPTIONS...: the cross build against
# that Qt, with those notices.
configure_windows_build() {
    local dir=$1
    shift
    # A build configured against another Qt (one built with other options or
    # patches) would keep finding that one.
    if [[ -f $dir/CMakeCache.txt ]] && ! grep -q "^Qt5_DIR:PATH=$qt/" "$dir/CMakeCache.txt"; then
        rm "$dir/CMakeCache.txt"
    fi
    configure_and_build "$dir" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/windows/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$qt" \
        -DZONEDIAL_NOTICES_DIR="$notices" "$@"
}

# Windows: the cross build with its tests under Wine; then the packages.
if [[ $mode == windows ]]; then
    prepare_windows_qt
    # The simulator for Linux, for the receivers the Windows build finds.
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$build" --parallel "$jobs" --target zonedial-sim
    windows_build=${ZONEDIAL_WINDOWS_BUILD_DIR:-$root/build-windows}
    configure_windows_build "$windows_build" \
        -DZONEDIAL_LINUX_SIMULATOR="$build/tools/zonedial-sim/zonedial-sim"
    failed=0
    run_tests "$root/windows/with-wine.sh" --qt "$qt" -- --test-dir "$windows_build" || failed=1
    (cd "$windows_build" && cpack) || failed=1
    ls -l "$windows_build"/zonedial-*-win64.{zip,exe} || failed=1
    "$root/tests/home-unchanged.sh" compare "$home_before" || failed=1
    exit "$failed"
fi

# The release set, from builds of their own without tests. The commit's time
# is the one timestamp of everything in it.
if [[ $mode == release ]]; then
    export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
    version=$(sed -n 's/^project(zonedial VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
    release=$root/release
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    rm -rf "$release"
    mkdir -p "$release"
    if [[ -n ${ZONEDIAL_SIGN_PKCS12:-} ]]; then
        echo "zonedial: the Windows programs and installer are signed with $ZONEDIAL_SIGN_PKCS12"
    else
        echo "zonedial: no ZONEDIAL_SIGN_PKCS12 given: the Windows programs and installer are unsigned"
    fi

    configure_and_build "$root/build-release" -DZONEDIAL_TESTS=OFF
    (cd "$root/build-release" && cpack -G DEB -B "$work/deb")
    cp "$work"/deb/zonedial_*.deb "$release/"

    prepare_windows_qt
    configure_windows_build "$root/build-release-windows" -DZONEDIAL_TESTS=OFF
    (cd "$root/build-release-windows" && cpack -B "$work/windows")
    cp "$work"/windows/zonedial-*-win64.zip "$work"/windows/zonedial-*-win64.exe "$release/"

    # The source of the Qt the Windows packages ship: Debian's source package
    # of it, the project's patches and the script that builds it.
    qt_source=zonedial-$version-qt-source
    mkdir -p "$work/$qt_source/patches"
    add_debian_sources
    cp "$("$root/windows/qt-source.sh" "$qt")"/* "$work/$qt_source/"
    cp "$root"/windows/qt-patches/*.patch "$work/$qt_source/patches/"
    cp "$root/windows/build-qt.sh" "$root/windows/mingw-w64-x86_64.cmake" "$work/$qt_source/"
    cp "$root/windows/qt-source-readme.txt" "$work/$qt_source/README.txt"
    tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
        --mode=u+rw,go+r,go-w --format=gnu -cf "$release/$qt_source.tar" -C "$work" "$qt_source"

    (cd "$release" && sha256sum -- * >SHA256SUMS)
    echo "zonedial: the release set, in $release:"
    cat "$release/SHA256SUMS"
    exit 0
fi

configure_and_build "$build"

case $mode in
    run) exec "$build/zonedial" ;;
    try) exec "$root/scripts/try-zonedial.sh" "$build" ;;
esac

# Every test, against Qt 5 (the default), against Qt 6, and under
# AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails.
failed=0
run_tests -- --test-dir "$build" || failed=1
configure_and_build "$build-qt6" -DZONEDIAL_QT6=ON
run_tests -- --test-dir "$build-qt6" || failed=1
configure_and_build "$build-sanitizers" -DZONEDIAL_SANITIZE=ON
run_tests -- --test-dir "$build-sanitizers" || failed=1
"$root/tests/home-unchanged.sh" compare "$home_before" || failed=1
exit "$failed"
