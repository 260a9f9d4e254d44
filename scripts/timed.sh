#!/usr/bin/env bash
# timed.sh LOG NAME COMMAND...: runs COMMAND, then appends "NAME  <seconds> s" to LOG and prints
# it, so that a test run ends with what each of its phases took. The command's status is kept.
set -uo pipefail
log=$1 name=$2
shift 2
start=$(date +%s)
"$@"
status=$?
line=$(printf '%-16s %5d s' "$name" $(($(date +%s) - start)))
[ "$status" -eq 0 ] || line="$line  (failed: status $status)"
mkdir -p "$(dirname "$log")"
echo "$line" >>"$log"
echo "[time] $line"
exit "$status"
