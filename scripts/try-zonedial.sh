#!/usr/bin/env bash
# Opens the remote against the bundled receiver simulator: no receiver and no
# root needed, and the user's own settings are left alone. The simulator runs
# on a free loopback port as the remote's HTTP proxy for the never-resolved
# host receiver.test, and stops when the window closes.
# Where the machine gives a network namespace, both run in one of their own,
# with only loopback: there the simulator takes port 80 of 127.0.0.1, as a
# receiver does, and answers the remote's search, so that clicking into the
# address field offers it; and nothing the remote does reaches the network.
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
private_network=$root/tests/in-private-network.sh
if [[ -z ${ZONEDIAL_TRY_PRIVATE_NETWORK-} ]] && "$private_network" --available; then
    ZONEDIAL_TRY_PRIVATE_NETWORK=1 exec "$private_network" "$0" "$build"
fi
simulator_options=()
if [[ -n ${ZONEDIAL_TRY_PRIVATE_NETWORK-} ]]; then
    simulator_options=(--port 80 --announce --name "Simulated receiver")
else
    say "no network namespace here: the simulated receiver is not offered in the address field"
fi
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
    --inputs current "${simulator_options[@]}"; then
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
