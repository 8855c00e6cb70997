#!/usr/bin/env bash
# Sets up a Debian or Ubuntu machine for zonedial, builds it, and then opens
# the remote (run), opens it against the bundled receiver simulator (try), or
# runs every test (test).
set -euo pipefail

usage() {
    echo "usage: scripts/bootstrap.sh run|try|test" >&2
    exit 2
}
[[ $# -eq 1 ]] || usage
mode=$1
[[ $mode == run || $mode == try || $mode == test ]] || usage

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZONEDIAL_BUILD_DIR:-$root/build}

packages=(build-essential cmake ninja-build qtbase5-dev qtbase5-dev-tools)
if [[ $mode == test ]]; then
    # Qt 6 as well as Qt 5; a real X server, a font and xdotool for the tests
    # that look at the window; a Wayland compositor with XWayland and Qt's
    # Wayland platforms for the session tests; the tools that check the
    # desktop files, the Debian package and the Windows resources, and make
    # the manual pages; xcb for the benchmark's probe.
    packages+=(qt6-base-dev qt6-qpa-plugins xvfb xdotool fonts-dejavu-core weston xwayland
               qtwayland5 qt6-wayland desktop-file-utils appstream file lintian help2man
               binutils-mingw-w64-x86-64 icoutils libxcb1-dev libxcb-xtest0-dev pkg-config)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
        missing+=("$package")
    fi
done

if [[ ${#missing[@]} -gt 0 ]]; then
    install=(apt-get install -y --no-install-recommends "${missing[@]}")
    if [[ $(id -u) -eq 0 ]]; then
        sudo=()
    elif command -v sudo >/dev/null && { [[ -t 0 ]] || sudo -n true 2>/dev/null; }; then
        sudo=(sudo)
    else
        echo "zonedial: these packages are missing and cannot be installed without root:" >&2
        echo "    sudo ${install[*]}" >&2
        echo "zonedial: run that line as root, then this command again." >&2
        exit 1
    fi
    echo "zonedial: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update
    "${sudo[@]}" "${install[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
configure_and_build() { # BUILD_DIR CMAKE_OPTIONS...
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$dir" --parallel "$jobs"
}
configure_and_build "$build"

case $mode in
    run) exec "$build/zonedial" ;;
    try) exec "$root/scripts/try-zonedial.sh" "$build" ;;
esac

# Every test, against Qt 5 (the default), against Qt 6, and under
# AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails.
failed=0
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" || failed=1
configure_and_build "$build-qt6" -DZONEDIAL_QT6=ON
ctest --test-dir "$build-qt6" --output-on-failure --parallel "$jobs" || failed=1
configure_and_build "$build-sanitizers" -DZONEDIAL_SANITIZE=ON
ctest --test-dir "$build-sanitizers" --output-on-failure --parallel "$jobs" || failed=1
exit "$failed"
