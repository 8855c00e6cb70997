#!/usr/bin/env bash
# The remote against the toolkit's floor, under Xvfb against zonedial-sim on
# loopback. Runs the remote, the floor (a bare window that loads OpenGL like
# any default Qt program) and the floor without OpenGL in turn, several
# rounds, and prints medians and remote/floor ratios taken round by round.
#
# Then, on a Wayland session under weston's headless backend, compares the
# remote's memory there with its memory on X11.
#
# usage: bench/run-bench.sh [--rounds N] [--quick] [--growth] [--wayland] [--search] [--readers]
#                          [BUILD_DIR]
#   --quick    2 rounds with a 20 s idle window and 4 polls, to try it out
#   --growth   instead, run the remote alone for 10 minutes and compare its
#              resident memory after 10 minutes with that after the first
#   --wayland  only the comparison on a Wayland session
#   --search   only finding receivers: click to first entry, memory after ten
#              searches, idle CPU before and after; in a network namespace of
#              its own, on a busy network simulated on loopback (5 receivers
#              that answer within a second among 60 other devices)
#   --readers  only the readers of what the network sends, on documents that
#              would hold an XML reader for long (each within 20 ms)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=3 idle=60 hold=95 growth=0 wayland_only=0 search_only=0 readers_only=0 build=$root/build
while [[ $# -gt 0 ]]; do
    case $1 in
        --rounds) rounds=$2; shift ;;
        --quick) rounds=2 idle=20 hold=35 ;;
        --growth) growth=1 ;;
        --wayland) wayland_only=1 ;;
        --search) search_only=1 ;;
        --readers) readers_only=1 ;;
        -*) echo "usage: bench/run-bench.sh [--rounds N] [--quick] [--growth] [--wayland] [--search] [--readers] [BUILD_DIR]" >&2; exit 2 ;;
        *) build=$1 ;;
    esac
    shift
done

remote=$build/zonedial
floor=$build/bench/zonedial-floor
probe=$build/bench/zonedial-probe
simulator=$build/tools/zonedial-sim/zonedial-sim
for program in "$remote" "$floor" "$probe" "$simulator"; do
    [[ -x $program ]] || { echo "bench: $program is missing; build first (doc/benchmark.md)" >&2; exit 1; }
done

# The readers of what the network sends.
if [[ $readers_only == 1 ]]; then
    exec "$build/bench/zonedial-readers-bench"
fi

# Finding receivers: the search goes out only in a network namespace of the
# benchmark's own, to a busy network simulated on loopback addresses.
if [[ $search_only == 1 ]]; then
    if [[ -z ${ZONEDIAL_BENCH_NETWORK:-} ]]; then
        ZONEDIAL_BENCH_NETWORK=1 exec "$root/tests/in-private-network.sh" "$0" --search "$build"
    fi
    [[ -z ${ZONEDIAL_NO_PRIVATE_NETWORK:-} ]] ||
        { echo "bench: --search needs a network namespace of its own" >&2; exit 1; }
    search_bench=$build/bench/zonedial-search-bench
    [[ -x $search_bench ]] || { echo "bench: $search_bench is missing; build first (doc/benchmark.md)" >&2; exit 1; }
    log=$(mktemp)
    "$simulator" --busy-network --search-delay 1000 >"$log" 2>&1 &
    search_simulator=$!
    trap 'kill "$search_simulator" 2>/dev/null; rm -f "$log"' EXIT
    for _ in $(seq 50); do
        grep -q 'answering searches' "$log" && break
        sleep 0.1
    done
    grep -q 'answering searches' "$log" || { echo "bench: $(cat "$log")" >&2; exit 1; }
    "$root/tests/with-xvfb.sh" env QT_QPA_PLATFORM=xcb "$search_bench" 2>/dev/null
    exit
fi

# On an X server of its own, so that nothing else on a desktop takes part.
if [[ -z ${ZONEDIAL_BENCH_X:-} ]]; then
    ZONEDIAL_BENCH_X=1 exec "$root/tests/with-xvfb.sh" "$0" --rounds "$rounds" \
        $([[ $idle == 20 ]] && echo --quick) $([[ $growth == 1 ]] && echo --growth) \
        $([[ $wayland_only == 1 ]] && echo --wayland) "$build"
fi

# shellcheck source=../scripts/simulator.sh
source "$root/scripts/simulator.sh"
work=$(mktemp -d)
# On a Wayland session: weston on its headless backend with XWayland, in a
# runtime folder of the benchmark's own, started once for these runs.
weston_pid=
start_weston() {
    mkdir -p -m 700 "$work/runtime"
    mkdir -p /tmp/.X11-unix # where XWayland, like any X server, puts its socket
    weston_socket=zonedial-bench-$$
    env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" weston \
        --backend=headless-backend.so --socket="$weston_socket" --xwayland --idle-time=0 \
        --log="$work/weston.log" >/dev/null 2>&1 &
    weston_pid=$!
    for _ in $(seq 100); do
        weston_display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" 2>/dev/null)
        [[ -n $weston_display && -S $work/runtime/$weston_socket ]] && return 0
        sleep 0.1
    done
    return 1
}
stop_weston() {
    [[ -n $weston_pid ]] && { kill "$weston_pid" 2>/dev/null; wait "$weston_pid" 2>/dev/null || true; }
    weston_pid=
}
# ZONEDIAL_BENCH_RESULTS=FILE keeps the raw figures, one a line.
trap 'stop_weston; stop_simulator; cp "$work/results" "${ZONEDIAL_BENCH_RESULTS:-/dev/null}" 2>/dev/null; rm -rf "$work"' EXIT
results=$work/results
: >"$results"

# Input buttons of the panel: where to click, and a pixel of the face that
# turns green once the button is lit.
clicks=()
for _ in 1 2 3 4 5; do
    clicks+=(--click 61,113,30,110 --click 61,83,30,80) # HDMI 2, then HDMI 1
done

# run KIND ROUND [PROBE OPTIONS...]: one program, fresh simulator and settings.
run() {
    local kind=$1 round=$2
    shift 2
    local log=$work/$kind-$round.simulator out=$work/$kind-$round.probe
    start_simulator "$simulator" "$log" --power On --input HDMI1 --log-connections \
        || { echo "bench: the simulator did not start" >&2; exit 1; }
    local port=$simulator_port
    receiver_settings "$work/config"

    local environment=(env -u QT_XCB_GL_INTEGRATION QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config"
                       http_proxy="http://127.0.0.1:$port" no_proxy=)
    local command
    case $kind in
        remote | growth) command=("$remote") ;;
        floor) command=("$floor" receiver.test) ;;
        floor-nogl) command=("$floor" receiver.test); environment+=(QT_XCB_GL_INTEGRATION=none) ;;
    esac
    "${environment[@]}" "$probe" "$@" -- "${command[@]}" >"$out" 2>"$work/$kind-$round.stderr" \
        || { echo "bench: $kind: $(tail -n 1 "$work/$kind-$round.stderr")" >&2; exit 1; }
    stop_simulator

    local value
    value() { sed -n "s/^$1=//p" "$out"; }
    local exec_us hold_end_us
    exec_us=$(value exec_us)
    hold_end_us=$(value hold_end_us)
    {
        echo "$kind $round painted_ms $(value painted_ms)"
        echo "$kind $round rss_kb $(value rss_kb)"
        echo "$kind $round peak_kb $(value peak_kb)"
        echo "$kind $round heap_kb $(value rss_anon_kb)"
        echo "$kind $round idle_cpu_ms $(value idle_cpu_ms)"
        echo "$kind $round idle_context_switches $(value idle_context_switches)"
        echo "$kind $round rss_end_kb $(value rss_end_kb)"
    } >>"$results"

    # From the simulator's log: the first query, the connections and polls
    # within the hold, and each click's request.
    local first=1 connections=0 polls=0 line when
    while read -r line; do
        when=$(log_microseconds "${line%% *}")
        if [[ $first == 1 && $line == *" query -> "* ]]; then
            echo "$kind $round first_query_ms $(((when - exec_us) / 1000)).$(((when - exec_us) % 1000 / 100))" >>"$results"
            first=0
        fi
        if ((when <= hold_end_us)); then
            [[ $line == *" connection "*" accepted" ]] && connections=$((connections + 1))
            [[ $line == *" power query -> "* ]] && polls=$((polls + 1))
        fi
    done < <(grep -E '^[0-9]{4}-' "$log")
    echo "$kind $round connections $connections" >>"$results"
    echo "$kind $round polls $polls" >>"$results"

    local requests
    mapfile -t requests < <(grep ' set input ' "$log" | while read -r line; do log_microseconds "${line%% *}"; done)
    local index=0 click lit
    while read -r click lit; do
        click=${click#click_us=} lit=${lit#lit_us=}
        while ((index < ${#requests[@]} && requests[index] < click)); do index=$((index + 1)); done
        ((index < ${#requests[@]})) || break
        awk -v k="$kind" -v r="$round" -v c="$click" -v q="${requests[index]}" -v l="$lit" 'BEGIN {
            printf "%s %s click_to_wire_ms %.3f\n", k, r, (q - c) / 1000
            if (l > 0) printf "%s %s reply_to_paint_ms %.3f\n", k, r, (l - q) / 1000 }' >>"$results"
        index=$((index + 1))
    done < <(grep '^click_us=' "$out")
}

if [[ $growth == 1 ]]; then
    echo "bench: growth: the remote alone for 10 minutes" >&2
    run growth 1 --settle 60 --idle 540 --hold 600
    awk '$3 == "rss_kb" { start = $4 } $3 == "rss_end_kb" { end = $4 }
         END { printf "resident memory after 1 minute %d KiB, after 10 minutes %d KiB: %+d KiB (at most +64): %s\n",
                      start, end, end - start, end - start <= 64 ? "met" : "MISSED" }' "$results"
    exit 0
fi


# memory KIND ROUND: the remote started the same way each time, on this X
# server (x11) or on the Wayland session as it starts there (session, that
# is through XWayland) or forced onto native Wayland (native); its resident
# memory and own heap 3 s after exec.
memory() {
    local kind=$1 round=$2 log=$work/$1-$2.simulator
    start_simulator "$simulator" "$log" --power On --input HDMI1 \
        || { echo "bench: the simulator did not start" >&2; exit 1; }
    receiver_settings "$work/config"
    local environment=(env -u QT_XCB_GL_INTEGRATION -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config"
                       http_proxy="http://127.0.0.1:$simulator_port" no_proxy=)
    case $kind in
        x11) environment+=(QT_QPA_PLATFORM=xcb) ;;
        session | native)
            environment+=(XDG_SESSION_TYPE=wayland XDG_RUNTIME_DIR="$work/runtime"
                          WAYLAND_DISPLAY="$weston_socket" DISPLAY="$weston_display")
            [[ $kind == native ]] && environment+=(QT_QPA_PLATFORM=wayland)
            ;;
    esac
    "${environment[@]}" "$remote" >/dev/null 2>&1 &
    local pid=$!
    sleep 3
    echo "$kind $round memory_rss_kb $(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")" >>"$results"
    echo "$kind $round memory_heap_kb $(awk '/^RssAnon:/ { print $2 }' "/proc/$pid/status")" >>"$results"
    kill -TERM "$pid"
    wait "$pid" || true
    stop_simulator
}

[[ $wayland_only == 1 ]] || echo "bench: $rounds rounds; idle window ${idle} s; $((hold / 10 + 1)) polls a run" >&2
for round in $(seq "$rounds"); do
    [[ $wayland_only == 1 ]] && break
    for kind in remote floor floor-nogl; do
        echo "bench: round $round: $kind" >&2
        if [[ $kind == remote ]]; then
            run "$kind" "$round" --settle 3 --idle "$idle" --hold "$hold" "${clicks[@]}"
        else
            run "$kind" "$round" --settle 3 --idle "$idle" --hold "$hold"
        fi
    done
done
echo "bench: the remote on a Wayland session (weston, headless, with XWayland)" >&2
start_weston || { echo "bench: weston did not start: $(tail -n 3 "$work/weston.log")" >&2; exit 1; }
for round in $(seq "$rounds"); do
    for kind in x11 session native; do
        memory "$kind" "$round"
    done
done
stop_weston

awk -v rounds="$rounds" -v wayland_only="$wayland_only" '
function median(list, n,    i, j, t) {
    for (i = 2; i <= n; i++) { t = list[i]; for (j = i - 1; j >= 1 && list[j] > t; j--) list[j + 1] = list[j]; list[j + 1] = t }
    return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
}
function med(kind, metric,    n, i, k, list) {
    n = 0
    for (k in value) { split(k, p, SUBSEP); if (p[1] == kind && p[3] == metric) list[++n] = value[k] }
    return n ? median(list, n) : "-"
}
function ratio(metric, floorKind,    n, r, list) {
    n = 0
    for (r = 1; r <= rounds; r++)
        if ((floorKind, r, metric) in first && first[floorKind, r, metric] > 0)
            list[++n] = first["remote", r, metric] / first[floorKind, r, metric]
    return n ? median(list, n) : "-"
}
function check(label, got, limit) {
    printf "  %-58s %8s  %s\n", label, (got == "-" ? "-" : sprintf("%.3f", got)), (got == "-" ? "" : (got <= limit ? "met" : "MISSED")) " (at most " limit ")"
}
{ value[$1, $2, $3, NR] = $4; if (!(($1, $2, $3) in first)) first[$1, $2, $3] = $4 }
END {
    if (!wayland_only) x11_report()
    print ""
    print "on a Wayland session, 3 s after start (x11: on this X server, the same way):"
    printf "%-24s %12s %12s %12s\n", "median", "x11", "session", "native"
    split("memory_rss_kb memory_heap_kb", memory, " ")
    for (i = 1; i in memory; i++)
        printf "%-24s %12s %12s %12s\n", memory[i], med("x11", memory[i]), med("session", memory[i]), med("native", memory[i])
    rss_x11 = med("x11", "memory_rss_kb")
    if (rss_x11 != "-" && rss_x11 > 0)
        check("resident memory on the session / on X11", med("session", "memory_rss_kb") / rss_x11, 1.05)
}
function x11_report(    i, k, n, slow, metrics) {
    split("painted_ms first_query_ms peak_kb rss_kb heap_kb idle_cpu_ms idle_context_switches connections polls click_to_wire_ms reply_to_paint_ms", metrics, " ")
    printf "%-24s %12s %12s %12s\n", "median", "remote", "floor", "floor-nogl"
    for (i = 1; i in metrics; i++)
        printf "%-24s %12s %12s %12s\n", metrics[i], med("remote", metrics[i]), med("floor", metrics[i]), med("floor-nogl", metrics[i])
    print ""
    print "remote/floor, median of the rounds (floor: a default Qt window, OpenGL loaded):"
    check("start-up to first paint", ratio("painted_ms", "floor"), 1.10)
    check("start-up to first paint, against the OpenGL-loading floor", ratio("painted_ms", "floor"), 0.80)
    check("resident memory at 3 s", ratio("rss_kb", "floor"), 1.05)
    check("resident memory at 3 s, against the OpenGL-loading floor", ratio("rss_kb", "floor"), 0.40)
    check("own heap (RssAnon) at 3 s", ratio("heap_kb", "floor"), 0.30)
    check("idle CPU", ratio("idle_cpu_ms", "floor"), 1.20)
    check("idle CPU, against the OpenGL-loading floor", ratio("idle_cpu_ms", "floor"), 0.80)
    print "remote/floor without OpenGL:"
    check("start-up to first paint", ratio("painted_ms", "floor-nogl"), 1.10)
    check("resident memory at 3 s", ratio("rss_kb", "floor-nogl"), 1.05)
    check("idle CPU", ratio("idle_cpu_ms", "floor-nogl"), 1.20)
    print "absolute:"
    check("TCP connections a run (requests in parallel: 3)", med("remote", "connections"), 3)
    check("click to its request at the simulator, ms", med("remote", "click_to_wire_ms"), 2)
    # A median hides a split: a request whose body waits for the receiver
    # to acknowledge its headers takes some 40 ms more.
    n = slow = 0
    for (k in value) { split(k, p, SUBSEP); if (p[1] == "remote" && p[3] == "click_to_wire_ms") { n++; if (value[k] > 10) slow++ } }
    if (n) printf "  clicks slower than 10 ms to the wire: %d of %d\n", slow, n
}' "$results"
