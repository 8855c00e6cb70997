#!/usr/bin/env bash
# Renders zonedial.svg to the PNG sizes of icons/ and packs them into
# zonedial.ico (16 to 256 px, 32-bit with alpha), so that the Windows icon and
# the desktop icons come from the one source.
# Needs rsvg-convert (librsvg2-bin) and icotool (icoutils).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sizes=(16 32 48 64 128 256)
for size in "${sizes[@]}"; do
    rsvg-convert -w "$size" -h "$size" -f png -o "$here/icons/zonedial-$size.png" "$here/zonedial.svg"
done
# The 256 px image is stored as PNG, the smaller ones as 32-bit bitmaps.
icotool -c -o "$here/zonedial.ico" "$here"/icons/zonedial-{16,32,48,64,128}.png \
    --raw="$here/icons/zonedial-256.png"
