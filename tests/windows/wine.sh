#!/usr/bin/env bash
# Runs Windows programs under Wine in a prefix of the build tree; nothing goes to the user's
# home folder (HOME and the XDG folders point into the build tree too, since Wine links the
# prefix's user folders to them).
#   wine.sh WINE64 WINESERVER DIR prefix              makes DIR/prefix once (later calls reuse it)
#       and starts the one Wine server that every later run shares, until `stop`
#   wine.sh WINE64 WINESERVER DIR stop                ends that server and what runs under it
#   wine.sh WINE64 WINESERVER DIR run EXE ARGS...     runs a test program, with its exit status
#   wine.sh WINE64 WINESERVER DIR run-x EXE ARGS...   the same on an X display of its own (a
#       console window needs one), with GoogleTest's XML report shown when it fails
set -euo pipefail
wine64=$1 wineserver=$2 dir=$3 what=$4
shift 4

export HOME="$dir/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
# Wine's own errors stay on (a run that fails says why), its notes of what it lacks go.
export WINEPREFIX="$dir/prefix" WINEDEBUG=fixme-all
# No Mono, no Gecko (both would be offered for download) and no menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"

case "$what" in
prefix)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        rm -rf "$WINEPREFIX"
        "$wine64" wineboot --init
        "$wineserver" -w  # the registry is written when the server ends
    fi
    [ -f "$WINEPREFIX/system.reg" ] || { echo "FAIL: no Wine prefix in $WINEPREFIX"; exit 1; }
    # Debian's wineserver ends as soon as its last program has gone, and a program that
    # connects while it ends is dropped ("wine client error:0: recvmsg: Connection reset by
    # peer"): with runs side by side on a busy machine, one often starts just then. So one
    # server stays up from here to `stop`; a server left by an earlier, interrupted run goes
    # first.
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w
    "$wineserver" --persistent </dev/null >/dev/null 2>&1 ||
        { echo "FAIL: the Wine server did not start"; exit 1; }
    ;;
stop)
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w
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
    exe=$1
    shift
    report=$(mktemp "$dir/report.XXXXXX.xml")
    trap 'rm -f "$report"' EXIT
    status=0
    bash "$(dirname "${BASH_SOURCE[0]}")/../support/with_xvfb.sh" 1280x1024x24 \
        "$wine64" "$exe" "$@" "--gtest_output=xml:Z:$report" || status=$?
    [ "$status" -eq 0 ] || { echo "exit status $status"; cat "$report"; }
    exit "$status"
    ;;
*)
    echo "unknown command: $what" >&2
    exit 2
    ;;
esac
