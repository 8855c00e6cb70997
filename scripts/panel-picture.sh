#!/usr/bin/env bash
# Takes the picture of the panel that the README shows, doc/panel.png, from
# the real window of a build: the look test's screenshot at 96 DPI, with the
# simulated receiver on, HDMI 2 lit and the volume at -45.5 dB, on an X
# server and in a network of its own.
# usage: scripts/panel-picture.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
[[ -x $build/tests/tst_look ]] || { echo "panel-picture: no tst_look in $build: run scripts/bootstrap.sh test" >&2; exit 1; }
"$root/tests/in-private-network.sh" "$root/tests/with-xvfb.sh" \
    env QT_QPA_PLATFORM=xcb ZONEDIAL_LOOK_REFERENCE="$root/doc/panel.png" \
    "$build/tests/tst_look" scaledAsAWhole >/dev/null
echo "panel-picture: $root/doc/panel.png"
