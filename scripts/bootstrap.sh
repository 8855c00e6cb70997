#!/usr/bin/env bash
# Sets up a Debian or Ubuntu machine for zonedial, builds it, and then opens
# the remote (run), opens it against the bundled receiver simulator (try),
# runs every test (test), or makes and proves the Windows build (windows).
set -euo pipefail

usage() {
    echo "usage: scripts/bootstrap.sh run|try|test|windows" >&2
    exit 2
}
[[ $# -eq 1 ]] || usage
mode=$1
[[ $mode == run || $mode == try || $mode == test || $mode == windows ]] || usage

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
    # receivers on the network; network namespaces for the tests.
    packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
               dpkg-dev patch xz-utils perl wine wine64 fonts-wine xvfb nsis xdotool x11-utils
               imagemagick icoutils curl unzip qtbase5-dev libxcb1-dev pkg-config iproute2
               util-linux)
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

# Windows: Qt for Windows from Debian's source package, cached once per
# machine; the cross build with its tests under Wine; then the packages.
if [[ $mode == windows ]]; then
    if ! qt=$("$root/windows/build-qt.sh" --cached 2>/dev/null); then
        # Debian's source packages: an entry of the same archives, suites and
        # components as the machine's own list, made once.
        if ! apt-get source --print-uris qtbase-opensource-src >/dev/null 2>&1; then
            echo "zonedial: adding Debian's source packages to apt's sources"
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
        fi
        qt=$("$root/windows/build-qt.sh")
    fi
    # The simulator for Linux, for the receivers the Windows build finds.
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$build" --parallel "$jobs" --target zonedial-sim
    windows_build=${ZONEDIAL_WINDOWS_BUILD_DIR:-$root/build-windows}
    # A build configured against another Qt (one built with other options or
    # patches) would keep finding that one.
    if [[ -f $windows_build/CMakeCache.txt ]] &&
        ! grep -q "^Qt5_DIR:PATH=$qt/" "$windows_build/CMakeCache.txt"; then
        rm "$windows_build/CMakeCache.txt"
    fi
    configure_and_build "$windows_build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/windows/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$qt" \
        -DZONEDIAL_LINUX_SIMULATOR="$build/tools/zonedial-sim/zonedial-sim"
    failed=0
    run_tests "$root/windows/with-wine.sh" --qt "$qt" -- --test-dir "$windows_build" || failed=1
    (cd "$windows_build" && cpack) || failed=1
    ls -l "$windows_build"/zonedial-*-win64.{zip,exe} || failed=1
    "$root/tests/home-unchanged.sh" compare "$home_before" || failed=1
    exit "$failed"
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
