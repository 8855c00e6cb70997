# Shell helpers for running the remote against zonedial-sim; source this file.

# start_simulator PROGRAM LOG [OPTIONS...]: starts the simulator in the
# background on a free loopback port, its output in LOG. Sets simulator_pid
# and simulator_port; fails when it is not listening within 5 s.
start_simulator() {
    local program=$1 log=$2
    shift 2
    "$program" --port 0 "$@" >"$log" 2>&1 &
    simulator_pid=$!
    simulator_port=
    for _ in $(seq 50); do
        simulator_port=$(sed -n 's/^zonedial-sim: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
        [[ -n $simulator_port ]] && return 0
        kill -0 "$simulator_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# stop_simulator: stops the simulator that start_simulator started, if any.
stop_simulator() {
    if [[ -n ${simulator_pid:-} ]]; then
        kill "$simulator_pid" 2>/dev/null || true # it may have ended by itself
        wait "$simulator_pid" 2>/dev/null || true
        simulator_pid=
    fi
    return 0
}

# receiver_settings FOLDER: a settings folder for XDG_CONFIG_HOME whose remote
# already knows the simulated receiver, and opens at the screen's corner.
receiver_settings() {
    mkdir -p "$1/Kestrelworks"
    printf '[General]\nav_address=receiver.test\npos=@Point(0 0)\n' >"$1/Kestrelworks/zonedial.ini"
}

# log_microseconds TIME: a simulator log time ("2026-12-20T07:32:37.352175")
# in microseconds since the epoch.
log_microseconds() {
    echo $(($(date -d "${1%.*}" +%s) * 1000000 + 10#${1#*.}))
}
