#!/usr/bin/env bash
# A control panel that is missing or does not load, run under Xvfb: the window still comes up,
# the QML error is in the log at ERROR on the window's logger, and the panel column shows its
# first line in the theme's text colour on the theme's background, not an empty white area.
#   panel_fails.sh PROGRAM X_WINDOW DATA_DIR OUTPUT_DIR
#   (DATA_DIR: the folder "kelvora" staged beside PROGRAM; screenshots go to OUTPUT_DIR)
set -euo pipefail
xvfb="$(dirname "${BASH_SOURCE[0]}")/../support/with_xvfb.sh"
program=$1 x_window=$2 data=$3 out=$4
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

inner="$work/inner.sh"
cat > "$inner" <<'INNER'
#!/usr/bin/env bash
# Starts the copy in $1, takes a screenshot of its window into $2 and closes it.
set -uo pipefail
dir=$1 shot=$2 x_window=$3
log="$dir/appdata/Kelvora/logs/latest.log"
fail() { echo "FAIL: $*"; [ -f "$log" ] && cat "$log"; cat "$dir/stderr"; kill "$pid" 2>/dev/null; exit 1; }
LOCALAPPDATA="$dir/appdata" QT_QPA_PLATFORM=xcb "$dir/$(basename "$PROGRAM")" \
    >"$dir/stdout" 2>"$dir/stderr" &
pid=$!
for _ in $(seq 600); do
    "$x_window" id Kelvora >"$dir/id" 2>/dev/null && grep -q "Handing control to Qt event loop." "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
    sleep 0.1
done
[ -s "$dir/id" ] || fail "the window did not come up"
sleep 1
import -window "$(cat "$dir/id")" "$shot" || fail "screenshot"
"$x_window" close Kelvora || fail "could not ask the window to close"
wait "$pid" || fail "exit status $?"
INNER

# Pixels of exactly colour $2 (rrggbb) in the region $3 (WxH+X+Y) of image $1.
count() {
    convert "$1" -crop "$3" +repage -format %c histogram:info:- |
        awk -v c="#${2^^}" 'toupper($0) ~ c { n += $1 } END { print n + 0 }'
}

for name in missing broken; do
    dir="$work/$name"
    mkdir -p "$dir"
    cp "$program" "$dir/"
    cp -r "$data" "$dir/kelvora"
    case $name in
        missing) rm "$dir/kelvora/ui/Panel.qml" ;;
        broken) echo "Item { this is not QML" >"$dir/kelvora/ui/Panel.qml" ;;
    esac
    shot="$out/panel_fails_$name.png"
    PROGRAM=$program bash "$xvfb" 1920x1080x24 bash "$inner" "$dir" "$shot" "$x_window"
    log="$dir/appdata/Kelvora/logs/latest.log"
    fail() { echo "FAIL ($name): $*"; cat "$log"; exit 1; }
    grep -E '\[ERROR  \] kelvora\.windows\.main_window: QML panel could not be loaded: .*Panel\.qml' "$log" ||
        fail "no QML error in the log"

    # The panel column: the window's right 380 pixels inside its 8-pixel margin, above the
    # status bar.
    read -r w h < <(identify -format '%w %h\n' "$shot")
    column="364x$((h - 60))+$((w - 380))+16"
    area=$((364 * (h - 60)))
    white=$(count "$shot" ffffff "$column")
    bg=$(count "$shot" 101215 "$column")
    text=$(count "$shot" e6e9ef "$column")
    echo "$name: window ${w}x${h}; panel column: $bg background, $text text, $white white pixels"
    [ "$white" -eq 0 ] || fail "white pixels in the panel column"
    [ "$bg" -ge $((area * 9 / 10)) ] || fail "the panel column is not the theme's background"
    [ "$text" -ge 40 ] || fail "no text in the theme's text colour in the panel column"
done
