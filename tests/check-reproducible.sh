#!/usr/bin/env bash
# Whether the Debian package is the same, byte for byte, when the same commit
# is built twice in two folders, one after the other: the commit's time is the
# one timestamp (SOURCE_DATE_EPOCH), and no folder, date or host reaches it.
# On a difference, diffoscope shows where, when it is installed.
# usage: check-reproducible.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
jobs=$(nproc 2>/dev/null || echo 2)
for copy in first second-elsewhere; do
    tree=$work/$copy/zonedial
    mkdir -p "$tree"
    git -C "$root" archive HEAD | tar -x -C "$tree"
    cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZONEDIAL_TESTS=OFF >"$work/$copy.log"
    cmake --build "$tree/build" --parallel "$jobs" >>"$work/$copy.log"
    (cd "$tree/build" && cpack -G DEB >>"$work/$copy.log")
done
first=$(ls "$work"/first/zonedial/build/zonedial_*.deb)
second=$(ls "$work"/second-elsewhere/zonedial/build/zonedial_*.deb)
if ! cmp -s "$first" "$second"; then
    echo "check-reproducible: the two builds' packages differ" >&2
    if command -v diffoscope >/dev/null; then diffoscope "$first" "$second" | head -n 60 >&2; fi
    exit 1
fi
echo "check-reproducible: $(basename "$first") is the same from both builds: $(sha256sum <"$first" | cut -c1-16)"
