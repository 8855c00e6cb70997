#!/usr/bin/env bash
# Opens the remote against the bundled receiver simulator: no receiver and no
# root needed, and the user's own settings are left alone. The simulator runs
# on a free loopback port as the remote's HTTP proxy for the never-resolved
# host receiver.test, and stops when the window closes.
# usage: try-zonedial.sh [BUILD_DIR]
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
simulator=$build/tools/zonedial-sim/zonedial-sim
remote=$build/zonedial
say() { echo "zonedial: $*" >&2; }
# shellcheck source=simulator.sh
source "$root/scripts/simulator.sh"

[[ -x $remote && -x $simulator ]] || { say "no build in $build: run scripts/bootstrap.sh try"; exit 1; }
work=$(mktemp -d) || { say "cannot make a temporary folder"; exit 1; }
log_pid=
stop() {
    [[ -n $log_pid ]] && kill "$log_pid" 2>/dev/null
    stop_simulator
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

if ! start_simulator "$simulator" "$work/simulator.log" --power On --volume -400 --input HDMI1 \
    --inputs current; then
    say "the receiver simulator did not start: $(head -n 1 "$work/simulator.log")"
    exit 1
fi
port=$simulator_port
# A throwaway settings folder that already knows the receiver.
receiver_settings "$work/config"

echo "zonedial: a simulated receiver answers on 127.0.0.1:$port; each command the remote sends shows below"
tail -n +2 -f "$work/simulator.log" &
log_pid=$!

XDG_CONFIG_HOME=$work/config http_proxy=http://127.0.0.1:$port no_proxy= "$remote"
status=$?
sleep 0.2 # the last log lines
if [[ $status -ne 0 ]]; then
    say "the remote ended with status $status"
    exit "$status"
fi
