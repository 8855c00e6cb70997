#!/usr/bin/env bash
# The Windows remote's resident memory under Wine, side by side with a bare
# Win32 window that makes the same POSTs (bench/win32floor.cpp), each polling
# a receiver simulated on port 80 of 127.0.0.1. In a network namespace and a
# Wine prefix of its own; several rounds, medians and the remote/floor ratio
# taken round by round. Also lists any Direct3D or OpenGL DLL the remote
# loaded (there should be none).
# usage: bench/windows-memory.sh [--rounds N] [WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=3
if [[ ${1:-} == --rounds ]]; then
    rounds=$2
    shift 2
fi
windows_build=$(cd "${1:-$root/build-windows}" && pwd)
linux_build=$(cd "${2:-$root/build}" && pwd)
simulator=$linux_build/tools/zonedial-sim/zonedial-sim
for program in "$windows_build/zonedial.exe" "$windows_build/zonedial-win32floor.exe" "$simulator"; do
    [[ -f $program ]] ||
        { echo "bench: $program is missing; make the Windows build first (doc/benchmark.md)" >&2; exit 1; }
done

if [[ -z ${ZONEDIAL_BENCH_NETWORK:-} ]]; then
    ZONEDIAL_BENCH_NETWORK=1 exec "$root/tests/in-private-network.sh" "$0" --rounds "$rounds" \
        "$windows_build" "$linux_build"
fi
[[ -z ${ZONEDIAL_NO_PRIVATE_NETWORK:-} ]] ||
    { echo "bench: the Windows memory needs a network namespace of its own" >&2; exit 1; }
if [[ -z ${ZONEDIAL_BENCH_WINE:-} ]]; then
    ZONEDIAL_BENCH_WINE=1 exec "$root/windows/with-wine.sh" "$0" --rounds "$rounds" \
        "$windows_build" "$linux_build"
fi

work=$(mktemp -d)
simulator_pid=
trap 'kill $simulator_pid 2>/dev/null; rm -rf "$work"' EXIT
# As a user has it: the stripped install, with just the DLLs it ships.
cmake --install "$windows_build" --prefix "$work/app" --strip >/dev/null
cp "$windows_build/zonedial-win32floor.exe" "$work/app/"
"$simulator" --address 127.0.0.1 --port 80 --power On >"$work/sim.log" 2>&1 &
simulator_pid=$!
appdata=$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")
mkdir -p "$appdata/Kestrelworks"
printf '[General]\r\nav_address=127.0.0.1\r\npos=@Point(40 40)\r\n' >"$appdata/Kestrelworks/zonedial.ini"

# rss PROGRAM: kilobytes resident of the Wine process running PROGRAM, once
# it has polled three times.
rss() {
    local exe=$1 pid= cmdline polls
    polls=$(grep -c 'power query' "$work/sim.log" || true)
    WINEDEBUG=-all,+loaddll wine "$work/app/$exe" 127.0.0.1 >"$work/$exe.log" 2>&1 &
    local started=$!
    sleep 35
    for proc in /proc/[0-9]*; do
        { cmdline=$(tr '\0' ' ' <"$proc/cmdline"); } 2>/dev/null || continue
        [[ $cmdline == *"\\$exe"* || $cmdline == *"/$exe"* ]] && [[ $cmdline != *bash* ]] &&
            grep -qzxF "WINEPREFIX=$WINEPREFIX" "$proc/environ" 2>/dev/null &&
            pid=${proc#/proc/}
    done
    [[ -n $pid ]] || { echo "bench: $exe is not running" >&2; exit 1; }
    awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"
    echo $(($(grep -c 'power query' "$work/sim.log" || true) - polls)) >>"$work/$exe.polls"
    kill "$pid"
    wait "$started" 2>/dev/null || true
    wineserver -w
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "Windows remote under Wine against a bare Win32 window, $rounds rounds, 35 s each"
: >"$work/remote" && : >"$work/floor" && : >"$work/ratio"
for ((round = 1; round <= rounds; round++)); do
    remote=$(rss zonedial.exe)
    floor=$(rss zonedial-win32floor.exe)
    echo "$remote" >>"$work/remote"
    echo "$floor" >>"$work/floor"
    awk -v r="$remote" -v f="$floor" 'BEGIN { printf "%.3f\n", r / f }' >>"$work/ratio"
    echo "  round $round: remote $remote KiB, floor $floor KiB"
done
echo "resident memory: remote $(median <"$work/remote") KiB, floor $(median <"$work/floor") KiB," \
    "ratio $(median <"$work/ratio") (target at most 1.3)"
graphics=$(grep -o -i -E '(d3d[0-9]*|dxgi|opengl32|wined3d)\.dll' "$work/zonedial.exe.log" | sort -u |
    tr '\n' ' ' || true)
echo "Direct3D and OpenGL DLLs the remote loaded: ${graphics:-none}"
echo "status polls answered per round: remote $(tr '\n' ' ' <"$work/zonedial.exe.polls")," \
    "floor $(tr '\n' ' ' <"$work/zonedial-win32floor.exe.polls")"
