#!/usr/bin/env bash
# The program refuses to start on a bad setting: exit status 1, a description on standard
# error, never an abort. Logging is already set up by then, so the same text is also the last
# record of the log, at CRITICAL.
#   start_fails.sh PROGRAM VAR=VALUE EXPECTED_TEXT
set -uo pipefail
program=$1 setting=$2 expected=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
env LOCALAPPDATA="$work/appdata" QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
    "$setting" "$program" >"$work/stdout" 2>"$work/stderr"
status=$?
log="$work/appdata/Kelvora/logs/latest.log"
if [ "$status" -ne 1 ]; then
    echo "FAIL: exit status $status, expected 1"; cat "$work/stderr"; exit 1
fi
grep -qF "$expected" "$work/stderr" || { echo "FAIL: stderr:"; cat "$work/stderr"; exit 1; }
line=$(grep -m1 '^Kelvora failed to start: ' "$work/stderr") ||
    { echo "FAIL: no failure line on stderr:"; cat "$work/stderr"; exit 1; }
grep -qF "Log file: " "$log" || { echo "FAIL: no log"; exit 1; }
tail -n1 "$log" | grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8},[0-9]{3} \[CRITICAL\] __main__: ' ||
    { echo "FAIL: the last record is not the failure at CRITICAL:"; cat "$log"; exit 1; }
[ "$(tail -n1 "$log" | cut -d' ' -f5-)" = "$line" ] ||
    { echo "FAIL: the log's text differs from stderr's:"; tail -n1 "$log"; echo "$line"; exit 1; }
echo "exit status 1: $line"
