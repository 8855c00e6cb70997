#!/usr/bin/env bash
# Regenerates zonedial.ico (16 to 256 px, 32-bit with alpha) from zonedial.svg.
# Needs rsvg-convert (librsvg2-bin) and icotool (icoutils).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pngs=()
for size in 16 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" -f png -o "$work/$size.png" "$here/zonedial.svg"
    pngs+=("$work/$size.png")
done
# The 256 px image is stored as PNG, the smaller ones as 32-bit bitmaps.
icotool -c -o "$here/zonedial.ico" --raw="$work/256.png" "${pngs[@]:0:5}"
