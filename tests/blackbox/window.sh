#!/usr/bin/env bash
# Black-box run of the real program under Xvfb, with no camera attached: it starts, logs,
# shows its window (screenshot), and ends with status 0 when the window is closed.
#   window.sh PROGRAM X_WINDOW OUTPUT_DIR
set -euo pipefail
xvfb="$(dirname "${BASH_SOURCE[0]}")/../support/with_xvfb.sh"
program=$1 x_window=$2 out=$3
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

inner="$work/inner.sh"
cat > "$inner" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
program=$1 x_window=$2 out=$3 work=$4
log="$work/appdata/Kelvora/logs/latest.log"
fail() { echo "FAIL: $*"; [ -f "$log" ] && cat "$log"; kill "$pid" 2>/dev/null; exit 1; }

# The X server's platform, whatever the caller's environment names (offscreen is common on CI).
QT_QPA_PLATFORM=xcb LOCALAPPDATA="$work/appdata" "$program" >"$work/stdout" 2>"$work/stderr" &
pid=$!

# Up to a minute for the window: the camera probe and the first GL context take a while.
for _ in $(seq 600); do
    "$x_window" id Kelvora >"$work/id" 2>/dev/null && grep -q "Handing control to Qt event loop." "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
    sleep 0.1
done
[ -s "$work/id" ] || fail "no window titled Kelvora"
sleep 2  # let the panel render and the capture give up on the missing camera
import -window "$(cat "$work/id")" "$out/screenshot.png" || fail "screenshot"

"$x_window" close Kelvora || fail "could not ask the window to close"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after its window was closed"
wait "$pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
cp "$log" "$out/latest.log"
INNER

bash "$xvfb" 1920x1080x24 bash "$inner" "$program" "$x_window" "$out" "$work"

log="$out/latest.log"
fail() { echo "FAIL: $*"; cat "$log"; exit 1; }
# The first record names the log file.
head -n1 "$log" | grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8},[0-9]{3} \[INFO   \] __main__: Log file: .*/Kelvora/logs/latest\.log$' \
    || fail "first record"
# Start, window, no camera, shutdown in order.
expected=(
    "kelvora.app: Starting application..."
    "kelvora.app: Creating MainWindow..."
    "kelvora.windows.main_window: Starting initial capture on device index 0"
    "kelvora.app: Handing control to Qt event loop."
    "kelvora.windows.main_window: Shutting down application..."
    "kelvora.windows.main_window: Stopping worker thread..."
    "kelvora.workers.tracker_worker: Stop signal received."
    "kelvora.windows.main_window: Stopping camera grabber..."
    "kelvora.windows.main_window: Closing VAM client..."
)
line=0
for want in "${expected[@]}"; do
    n=$(tail -n +"$((line + 1))" "$log" | grep -nF -m1 "$want" | cut -d: -f1) || true
    [ -n "$n" ] || fail "missing or out of order: $want"
    line=$((line + n))
done
grep -qF "AsyncCapture: Failed to open camera index 0" "$log" || fail "no camera error line"
if grep -q '\[ERROR  \] kelvora.windows.main_window' "$log"; then fail "window errors"; fi

# The video area is black: sample its middle (the panel lies to the right of it).
read -r w h < <(identify -format '%w %h\n' "$out/screenshot.png")
pixel=$(convert "$out/screenshot.png" -format "%[hex:p{$((w / 4)),$((h / 2))}]" info:)
case "$pixel" in 000000*) ;; *) fail "video area not black: $pixel" ;; esac
# On a 1920x1080 screen the whole panel is in view: no scroll bar (the panel's line colour)
# along the right edge of its column.
scroll=$(convert "$out/screenshot.png" -crop "10x$((h - 60))+$((w - 18))+16" +repage \
    -format %c histogram:info:- | awk 'toupper($0) ~ /#2B3138/ { n += $1 } END { print n + 0 }')
[ "$scroll" -eq 0 ] || fail "the panel does not fit: its scroll bar shows ($scroll pixels)"
echo "window ${w}x${h}, screenshot $out/screenshot.png"
