#!/usr/bin/env bash
# Runs a QtTest program of the Windows build under Wine and prints its report.
# Under Wine the report reaches neither a terminal nor a pipe (QtTest writes
# it to the debugger output when there is no console), so it goes to a file.
# usage: wine-qtest.sh PROGRAM.exe [TEST ARGUMENTS...]
set -uo pipefail
program=$1
shift
report=$(mktemp --suffix=.txt)
trap 'rm -f "$report"' EXIT
wine "$program" "$@" -o "$(winepath -w "$report"),txt"
status=$?
cat "$report"
exit "$status"
