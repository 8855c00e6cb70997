#!/usr/bin/env bash
# Runs a command in a Wayland session of its own: weston on its headless
# backend with XWayland, in the caller's XDG_RUNTIME_DIR (a private one) and
# under a socket name of its own; stopped when the command ends.
set -euo pipefail
[[ -n ${XDG_RUNTIME_DIR:-} && -d $XDG_RUNTIME_DIR ]] || { echo "with-weston: no XDG_RUNTIME_DIR" >&2; exit 1; }
socket=zonedial-weston-$$
log=$XDG_RUNTIME_DIR/weston.log
mkdir -p /tmp/.X11-unix # where XWayland puts its socket, as every X server does
env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET weston --backend=headless-backend.so \
    --socket="$socket" --xwayland --use-pixman --idle-time=0 --width=1280 --height=800 \
    --log="$log" &
weston=$!
trap 'kill "$weston" 2>/dev/null; wait "$weston" 2>/dev/null' EXIT
display=
for _ in $(seq 100); do
    display=$(sed -n "s/.*xserver listening on display \(:[0-9]*\).*/\1/p" "$log" 2>/dev/null | head -n 1 || true)
    [[ -n $display && -S $XDG_RUNTIME_DIR/$socket ]] && break
    kill -0 "$weston" 2>/dev/null || { echo "with-weston: weston did not start" >&2; cat "$log" >&2; exit 1; }
    sleep 0.1
done
[[ -n $display ]] || { echo "with-weston: weston gave no X display" >&2; exit 1; }
export WAYLAND_DISPLAY=$socket DISPLAY=$display XDG_SESSION_TYPE=wayland
"$@"
