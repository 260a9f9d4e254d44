#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb) and exits with the command's status:
#   with_xvfb.sh WIDTHxHEIGHTxDEPTH COMMAND ARGS...
# - The server picks a free display itself (-displayfd): runs side by side never pick the same
#   number.
# - It never resets (-noreset). A server resets whenever its last client leaves, and a reset
#   drops every client still connecting: a program starting while a poll of the window list
#   has just disconnected would fail with "could not connect to display".
# - Only clients with this run's cookie get in, and the server has ended when this returns.
set -euo pipefail
screen=$1
shift

dir=$(mktemp -d)
server=
finish() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The server takes every cookie in its file whatever display it names; the clients look theirs
# up by the display, which is known only once the server has chosen it.
cookie=$(mcookie)
auth="$dir/auth"
touch "$auth"
xauth -q -f "$auth" add :0 . "$cookie"

mkfifo "$dir/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -auth "$auth" -screen 0 "$screen" \
    3>"$dir/display" >"$dir/server.log" 2>&1 &
server=$!
# The server writes its display number once it accepts connections; when it cannot start, the
# pipe closes without a line.
if ! read -r display <"$dir/display"; then
    echo "with_xvfb: the X server did not start:"
    cat "$dir/server.log"
    exit 1
fi
xauth -q -f "$auth" add ":$display" . "$cookie"

status=0
DISPLAY=":$display" XAUTHORITY="$auth" "$@" || status=$?
if [ "$status" -ne 0 ]; then
    echo "with_xvfb: exit status $status on display :$display; the X server's log:"
    cat "$dir/server.log"
fi
exit "$status"
