#!/usr/bin/env bash
# Runs a command against an X server of its own: Xvfb on a display it picks
# itself, stopped when the command ends. Its screen measures 96 DPI, as Xorg
# reports by default, or with ZONEDIAL_XVFB_OWN_DPI set Xvfb's own 100, as
# VNC and other virtual servers report figures of their own; it outlives its
# clients, so that what one sets stays for the next. With ZONEDIAL_XFT_DPI
# set, the server's resources give that density (Xft.dpi), as a desktop's
# display settings do.
set -euo pipefail
displayfile=$(mktemp)
dpi=(-dpi 96)
[[ -z ${ZONEDIAL_XVFB_OWN_DPI:-} ]] || dpi=()
Xvfb -displayfd 3 -screen 0 1280x800x24 "${dpi[@]}" -noreset -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$displayfile"' EXIT
for _ in $(seq 100); do
    [[ -s $displayfile ]] && break
    kill -0 "$xvfb" 2>/dev/null || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
[[ -s $displayfile ]] || { echo "with-xvfb: Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$displayfile")"
# No session bus unless the caller gives one: where dbus-x11 is installed, a
# program on this display without one would autolaunch a bus, and write
# ~/.dbus into the real home.
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-disabled:}
if [[ -n ${ZONEDIAL_XFT_DPI:-} ]]; then
    xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$ZONEDIAL_XFT_DPI"
fi
"$@"
