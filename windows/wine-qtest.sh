#!/usr/bin/env bash
# Runs a QtTest program of the Windows build under Wine and prints its report.
# Under Wine the report reaches neither a terminal nor a pipe (QtTest writes
# it to the debugger output when there is no console), so it goes to a file.
# What Wine itself says goes to a file too, printed after the report: a
# program that starts the Wine session, or its desktop, hands its output to
# the session's own processes, which live on while other programs run, and
# ctest would wait for them to close it.
# usage: wine-qtest.sh PROGRAM.exe [TEST ARGUMENTS...]
set -uo pipefail
program=$1
shift
report=$(mktemp --suffix=.txt)
said=$(mktemp)
trap 'rm -f "$report" "$said"' EXIT
# The report's Windows name, on the drive Wine maps to /: no Wine program of
# its own, whose output a command substitution would wait for as well.
wine "$program" "$@" -o "Z:${report//\//\\},txt" </dev/null >"$said" 2>&1
status=$?
cat "$report"
cat "$said" >&2
exit "$status"
