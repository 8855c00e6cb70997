#!/usr/bin/env bash
# Soak under faults: the remote polls a simulator that cycles through
# healthy, refusing connections, silent, garbage replies, HTTP errors and
# cut-off replies, and back to healthy, while a scripted user clicks inputs
# and turns the dial. Then it checks that the remote is alive, that its
# memory did not grow, that its sockets stayed bounded, that each failing
# phase showed "Off" within 16 s and each healthy one the receiver's state
# within one poll.
#
# usage: bench/soak.sh [--cycles N] [--phase SECONDS] [BUILD_DIR]
#   defaults: 4 cycles of 6 phases of 30 s, and a last healthy phase: 12.5 min
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cycles=4 phase=30 build=$root/build
while [[ $# -gt 0 ]]; do
    case $1 in
        --cycles) cycles=$2; shift ;;
        --phase) phase=$2; shift ;;
        -*) echo "usage: bench/soak.sh [--cycles N] [--phase SECONDS] [BUILD_DIR]" >&2; exit 2 ;;
        *) build=$1 ;;
    esac
    shift
done
remote=$build/zonedial probe=$build/bench/zonedial-probe simulator=$build/tools/zonedial-sim/zonedial-sim
for program in "$remote" "$probe" "$simulator"; do
    [[ -x $program ]] || { echo "soak: $program is missing; build first (doc/benchmark.md)" >&2; exit 1; }
done
if [[ -z ${ZONEDIAL_SOAK_X:-} ]]; then
    ZONEDIAL_SOAK_X=1 exec "$root/tests/with-xvfb.sh" "$0" --cycles "$cycles" --phase "$phase" "$build"
fi

# shellcheck source=../scripts/simulator.sh
source "$root/scripts/simulator.sh"
work=$(mktemp -d)
trap 'stop_simulator; rm -rf "$work"' EXIT
schedule=healthy=$phase,refusing=$phase,silent=$phase,garbage=$phase,http-error=$phase,cut-off=$phase
start_simulator "$simulator" "$work/simulator.log" --power On --input HDMI1 --log-connections \
    --schedule "$schedule" --repeat "$cycles" || { echo "soak: the simulator did not start" >&2; exit 1; }
port=$simulator_port
receiver_settings "$work/config"

total=$((cycles * 6 * phase + phase))
echo "soak: $cycles cycles of 6 phases of $phase s and a last healthy phase: $total s" >&2
# Samples: the power button, HDMI 1 and HDMI 2. The user every 4 s: HDMI 2,
# dial up, HDMI 1, dial down.
status=0
env QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" http_proxy="http://127.0.0.1:$port" no_proxy= \
    "$probe" --watch "$total" --sample 20,20 --sample 30,80 --sample 30,110 --every 4 \
    --action click,61,113 --action up,277,82 --action click,61,83 --action down,277,82 \
    -- "$remote" >"$work/probe.log" 2>"$work/probe.err" || status=$?
stop_simulator
if [[ $status -ne 0 ]]; then
    echo "soak: FAILED: $(tail -n 1 "$work/probe.err")" >&2
    exit 1
fi

# One time line: the simulator's events and the probe's samples, in
# microseconds since the epoch.
{
    grep -E '^[0-9]{4}-' "$work/simulator.log" | while read -r when rest; do
        echo "$(log_microseconds "$when") sim $rest"
    done
    sed -n 's/^sample us=\([0-9]*\) \(.*\)$/\1 sample \2/p' "$work/probe.log"
} | sort -n >"$work/timeline"

awk -v phase_us=$((phase * 1000000)) '
function finish_phase() {
    if (name == "") return
    if (name == "healthy") {
        healthy++
        if (healthy == 1) first_rss = last_rss
        final_rss = last_rss
        printf "  healthy phase at %4.0f s: resident memory %d KiB at its end\n", (start - t0) / 1e6, last_rss
        if (!back) { failures++; printf "  %s phase at %.0f s: the panel did not show the receiver within one poll\n", name, (start - t0) / 1e6 }
    } else if (name != "garbage") {
        if (!off) { failures++; printf "  %s phase at %.0f s: no \"Off\" within 16 s\n", name, (start - t0) / 1e6 }
    } else if (changed) {
        failures++; printf "  garbage phase at %.0f s: the panel changed\n", (start - t0) / 1e6
    }
    phases++
}
$2 == "sim" && $3 == "phase" { finish_phase(); name = $4; start = $1; if (!t0) t0 = $1; back = 0; off = 0; changed = 0; lit_at_start = ""; next }
$2 == "sim" && $3 == "schedule" { finish_phase(); name = "healthy"; start = $1; back = 0; next }
$2 == "sim" && $3 == "set" && $4 == "input" && $7 == "200" && $8 == "RC=0" { input = $5; next }
$2 == "sample" {
    split($3, r, "="); last_rss = r[2]
    split($4, s, "="); if (s[2] > most_sockets) most_sockets = s[2]
    split($5, l, "="); lit = l[2]
    age = $1 - start
    want = input == "HDMI2" ? "101" : "110"
    if (name == "healthy" && age <= 11e6 && lit == want) back = 1
    if (name != "healthy" && name != "garbage" && age <= 16e6 && substr(lit, 1, 1) == "0") off = 1
    if (name == "garbage") { if (lit_at_start == "") lit_at_start = lit; else if (substr(lit, 1, 1) != substr(lit_at_start, 1, 1)) changed = 1 }
    samples++
}
END {
    finish_phase()
    printf "soak: %d phases, %d samples, the remote alive to the end\n", phases, samples
    printf "soak: resident memory %d KiB after the first healthy phase, %d KiB after the last: %+d KiB (limit +1024)\n", first_rss, final_rss, final_rss - first_rss
    printf "soak: open sockets at most %d\n", most_sockets
    if (final_rss - first_rss >= 1024) { failures++; print "  memory grew" }
    if (most_sockets > 16) { failures++; print "  sockets piled up" }
    if (failures) { printf "soak: FAILED (%d)\n", failures; exit 1 }
    print "soak: passed"
}' "$work/timeline"
