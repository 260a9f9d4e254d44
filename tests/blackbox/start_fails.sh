#!/usr/bin/env bash
# The program refuses to start on a bad setting: exit status 1, a description on standard
# error, never an abort.
#   start_fails.sh PROGRAM VAR=VALUE EXPECTED_TEXT
set -uo pipefail
program=$1 setting=$2 expected=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
env LOCALAPPDATA="$work/appdata" QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
    "$setting" "$program" >"$work/stdout" 2>"$work/stderr"
status=$?
if [ "$status" -ne 1 ]; then
    echo "FAIL: exit status $status, expected 1"; cat "$work/stderr"; exit 1
fi
grep -qF "$expected" "$work/stderr" || { echo "FAIL: stderr:"; cat "$work/stderr"; exit 1; }
# The log was set up before the failure; the failure itself is not in it.
grep -qF "Log file: " "$work/appdata/Kelvora/logs/latest.log" || { echo "FAIL: no log"; exit 1; }
echo "exit status 1: $(cat "$work/stderr")"
