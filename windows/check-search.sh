#!/usr/bin/env bash
# The Windows build finds receivers as the Linux one does: two receivers and
# a device that lists their service but does not answer it, all simulated by
# the Linux simulator on loopback addresses (under Wine, a simulator's socket
# bound to one address sends from another); the Windows test program clicks
# into the field, compares the list and picks the first.
# Run under with-wine.sh, in a network namespace of its own.
# usage: check-search.sh ZONEDIAL_SIM TST_SEARCH.exe
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
simulator=$1
tst_search=$2
if [[ -n ${ZONEDIAL_NO_PRIVATE_NETWORK-} ]]; then
    echo "skipped: no network namespace of its own"
    exit 77
fi
work=$(mktemp -d)
pids=()
cleanup() {
    [[ ${#pids[@]} -eq 0 ]] || kill "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
start() { # NAME ADDRESS PORT SIMULATOR_OPTIONS...
    local name=$1 address=$2 port=$3
    shift 3
    "$simulator" --address "$address" --port "$port" --announce "$@" >"$work/$name.log" 2>&1 &
    pids+=("$!")
    for _ in $(seq 50); do
        grep -q 'answering searches' "$work/$name.log" && return 0
        sleep 0.1
    done
    fail "$name did not start: $(cat "$work/$name.log")"
}
start living-room 127.0.0.2 80 --name "Living room" --model RX-S601D
start kitchen 127.0.0.3 80 --name Kitchen
start mute 127.0.0.4 8080 --name Mute

ZONEDIAL_SEARCH_RECEIVERS=127.0.0.2,127.0.0.3 "$here/wine-qtest.sh" "$tst_search" \
    receiversStartedAround || fail "the receivers were not found as they are; they saw: $(cat "$work"/*.log)"
for name in living-room kitchen; do
    grep -q 'configuration query -> 200 RC=0' "$work/$name.log" || fail "$name was not asked"
done
grep -q 'description -> 200' "$work/mute.log" || fail "the silent device was not looked at"
# Its answer to one of the poll's queries ends the test, perhaps before the
# others are in.
cat "$work/living-room.log" "$work/kitchen.log" | grep -qE '(power|volume|input) query' ||
    fail "the receiver picked was not polled"
echo "ok   under Wine: the receivers found, the silent device left out, the first picked"
