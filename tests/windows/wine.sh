#!/usr/bin/env bash
# Runs Windows programs under Wine in prefixes of the build tree; nothing goes to the user's
# home folder (HOME and the XDG folders point into the build tree too, since Wine links the
# prefix's user folders to them).
#   wine.sh WINE64 WINESERVER DIR prefix              makes DIR/prefix and its copy DIR/prefix-x
#       once (later calls reuse them) and starts the one Wine server of DIR/prefix, which every
#       `run` shares until `stop`
#   wine.sh WINE64 WINESERVER DIR stop                ends the servers and what runs under them
#   wine.sh WINE64 WINESERVER DIR run EXE ARGS...     runs a test program, with its exit status
#   wine.sh WINE64 WINESERVER DIR run-x EXE ARGS...   the same in DIR/prefix-x on an X display of
#       its own (a console window needs one), with GoogleTest's XML report shown when it fails
#
# Debian's wineserver ends as soon as the last program of its prefix has gone, and a program
# that connects while it ends is dropped ("wine client error:0: recvmsg: Connection reset by
# peer"): with runs side by side on a busy machine, one often starts just then. Hence the one
# server that stays up. A run on a display has a prefix of its own: Wine's own processes that
# it starts (the console, the desktop) talk to that display, so they end with the run, before
# the display does, and no other run meets them.
set -euo pipefail
wine64=$1 wineserver=$2 dir=$3 what=$4
shift 4

export HOME="$dir/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
# Wine's own errors stay on (a run that fails says why), its notes of what it lacks go.
export WINEPREFIX="$dir/prefix" WINEDEBUG=fixme-all
# No Mono, no Gecko (both would be offered for download) and no menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# A display only where a run has one of its own.
[ "$what" = on-display ] || unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"

# Ends the server of a prefix, and every program under it, left by an earlier run.
end_server() {
    [ -d "$1" ] || return 0
    WINEPREFIX=$1 "$wineserver" -k 2>/dev/null || true
    WINEPREFIX=$1 "$wineserver" -w
}

case "$what" in
prefix)
    end_server "$dir/prefix"
    end_server "$dir/prefix-x"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        rm -rf "$WINEPREFIX" "$dir/prefix-x"
        "$wine64" wineboot --init
        "$wineserver" -w  # the registry is written when the server ends
    fi
    [ -f "$WINEPREFIX/system.reg" ] || { echo "FAIL: no Wine prefix in $WINEPREFIX"; exit 1; }
    if [ ! -f "$dir/prefix-x/system.reg" ]; then
        rm -rf "$dir/prefix-x"
        cp -a "$WINEPREFIX" "$dir/prefix-x"
    fi
    "$wineserver" --persistent </dev/null >/dev/null 2>&1 ||
        { echo "FAIL: the Wine server did not start"; exit 1; }
    ;;
stop)
    end_server "$dir/prefix"
    end_server "$dir/prefix-x"
    ;;
run)
    # A filter that matches nothing must not pass as a success.
    out=$(mktemp "$dir/output.XXXXXX")
    trap 'rm -f "$out"' EXIT
    status=0
    "$wine64" "$@" >"$out" 2>&1 || status=$?
    cat "$out"
    if [ "$status" -ne 0 ]; then
        echo "FAIL: exit status $status"
        exit "$status"
    fi
    if ! grep -q '^\[  PASSED  \] [1-9]' "$out"; then
        echo "FAIL: no test ran"
        exit 1
    fi
    ;;
run-x)
    export WINEPREFIX="$dir/prefix-x"
    report=$(mktemp "$dir/report.XXXXXX.xml")
    trap 'rm -f "$report"' EXIT
    status=0
    bash "$(dirname "${BASH_SOURCE[0]}")/../support/with_xvfb.sh" 1280x1024x24 \
        bash "${BASH_SOURCE[0]}" "$wine64" "$wineserver" "$dir" on-display "$@" \
        "--gtest_output=xml:Z:$report" || status=$?
    [ "$status" -eq 0 ] || { echo "FAIL: exit status $status"; cat "$report"; }
    exit "$status"
    ;;
on-display)
    # run-x's part on its display: the program, then the end of its server, which waits for
    # every program the run started.
    export WINEPREFIX="$dir/prefix-x"
    status=0
    "$wine64" "$@" || status=$?
    "$wineserver" -w
    exit "$status"
    ;;
*)
    echo "unknown command: $what" >&2
    exit 2
    ;;
esac
