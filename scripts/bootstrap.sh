#!/usr/bin/env bash
# Sets up a Debian or Ubuntu machine for zonedial, builds it, and then either
# opens the remote (run) or runs every test (test).
set -euo pipefail

usage() {
    echo "usage: scripts/bootstrap.sh run|test" >&2
    exit 2
}
[[ $# -eq 1 ]] || usage
mode=$1
[[ $mode == run || $mode == test ]] || usage

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZONEDIAL_BUILD_DIR:-$root/build}

packages=(build-essential cmake ninja-build qtbase5-dev qtbase5-dev-tools)
if [[ $mode == test ]]; then
    # A real X server for the tests that look at the window, and a font for
    # its texts.
    packages+=(xvfb fonts-dejavu-core)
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
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$jobs"

if [[ $mode == run ]]; then
    exec "$build/zonedial"
fi
ctest --test-dir "$build" --output-on-failure --parallel "$jobs"
