#!/usr/bin/env bash
# Runs a QtTest program of the Windows build under Wine and prints its report.
# Under Wine the report reaches neither a terminal nor a pipe (QtTest writes
# it to the debugger output when there is no console), so it goes to a file.
# Now and then, on a busy machine, a program that has finished its report
# does not end under Wine: once the report is whole the program is given a
# while, then ended, and the report's totals say how the test went.
# usage: wine-qtest.sh PROGRAM.exe [TEST ARGUMENTS...]
set -uo pipefail
program=$1
shift
report=$(mktemp --suffix=.txt)
wine "$program" "$@" -o "$(winepath -w "$report"),txt" &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -f "$report"' EXIT
finished_for=0
while kill -0 "$pid" 2>/dev/null; do
    if grep -q '^\*\*\*\*\*\*\*\*\* Finished testing' "$report" 2>/dev/null; then
        ((++finished_for <= 300)) || break
    fi
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid"
    failed=$(sed -n 's/^Totals: [0-9]* passed, \([0-9]*\) failed.*/\1/p' "$report" | tr -d '\r')
    echo "wine-qtest: $(basename "$program") did not end 30 s after its report; its totals count ${failed:-no} failures" >&2
    status=${failed:-1}
else
    wait "$pid"
    status=$?
fi
cat "$report"
exit "$status"
