#!/usr/bin/env bash
# A control panel that is missing or does not load: the window still comes up, and the QML
# errors are in the log at ERROR on the window's logger.
#   panel_fails.sh PROGRAM DATA_DIR     (DATA_DIR: the folder "kelvora" staged beside PROGRAM)
set -uo pipefail
program=$1 data=$2
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

run_variant() {  # name, how to spoil the copy
    local name=$1 spoil=$2 dir="$work/$1"
    mkdir -p "$dir"
    cp "$program" "$dir/"
    cp -r "$data" "$dir/kelvora"
    eval "$spoil"
    local log="$dir/appdata/Kelvora/logs/latest.log"
    LOCALAPPDATA="$dir/appdata" QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
        "$dir/$(basename "$program")" >"$dir/stdout" 2>"$dir/stderr" &
    pid=$!
    for _ in $(seq 600); do
        grep -q "Handing control to Qt event loop." "$log" 2>/dev/null && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=
    grep -q "Handing control to Qt event loop." "$log" ||
        { echo "FAIL ($name): the window did not come up"; cat "$log" "$dir/stderr"; exit 1; }
    grep -E '\[ERROR  \] kelvora\.windows\.main_window: QML panel could not be loaded: .*Panel\.qml' "$log" ||
        { echo "FAIL ($name): no QML error in the log"; cat "$log"; exit 1; }
}

run_variant missing 'rm "$dir/kelvora/ui/Panel.qml"'
run_variant broken 'echo "Item { this is not QML" > "$dir/kelvora/ui/Panel.qml"'
