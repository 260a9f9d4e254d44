#!/usr/bin/env bash
# Standard output is a pipe whose reader has already gone (`Kelvora | head` after head ended):
# the program's writes there (the camera list lines at start-up) are lost, and the program
# keeps running, shows its window and closes normally with status 0.
#   closed_stdout.sh PROGRAM X_WINDOW
set -euo pipefail
xvfb="$(dirname "${BASH_SOURCE[0]}")/../support/with_xvfb.sh"
program=$1 x_window=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

inner="$work/inner.sh"
cat > "$inner" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
program=$1 x_window=$2 work=$3
log="$work/appdata/Kelvora/logs/latest.log"
pid=
fail() { echo "FAIL: $*"; [ -f "$log" ] && cat "$log"; [ -n "$pid" ] && kill "$pid" 2>/dev/null; exit 1; }

# A pipe whose only reader opens it and ends: every later write to it breaks the pipe.
mkfifo "$work/pipe"
( exec 3<"$work/pipe" ) &
reader=$!
exec 4>"$work/pipe"
wait "$reader"

QT_QPA_PLATFORM=xcb LOCALAPPDATA="$work/appdata" "$program" >&4 2>"$work/stderr" &
pid=$!
exec 4>&-

for _ in $(seq 600); do
    "$x_window" id Kelvora >/dev/null 2>&1 && grep -q "Handing control to Qt event loop." "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"; status=$?
    fail "the program ended on its own with status $status before its window was up"
fi
grep -q "Handing control to Qt event loop." "$log" || fail "the window did not come up"

"$x_window" close Kelvora || fail "could not ask the window to close"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after its window was closed"
wait "$pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
grep -qF "kelvora.windows.main_window: Closing VAM client..." "$log" || fail "no normal shutdown"
echo "closed standard output: window up, exit status 0"
INNER

bash "$xvfb" 1280x1024x24 bash "$inner" "$program" "$x_window" "$work"
