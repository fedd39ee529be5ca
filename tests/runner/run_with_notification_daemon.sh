#!/bin/sh
# Runs the given test program twice, each time in a private D-Bus session: first with no
# notification server at all (VELMOR_NOTIFICATION_TEST=none), then with dunst on a virtual X
# display (VELMOR_NOTIFICATION_TEST=dunst). Exits 77 saying why when either cannot start.
set -u

skip() {
    echo "SKIPPED: $*"
    exit 77
}

command -v dbus-run-session >/dev/null 2>&1 || skip "dbus-run-session is not installed (Debian package dbus)"
command -v xvfb-run >/dev/null 2>&1 || skip "xvfb-run is not installed (Debian package xvfb)"
command -v dunst >/dev/null 2>&1 || skip "dunst is not installed (Debian package dunst)"
command -v dunstctl >/dev/null 2>&1 || skip "dunstctl is not installed (Debian package dunst)"

work=$(mktemp -d) || skip "no temporary folder"
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/empty" "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
# Only what the test reads back: every notification stays until it is closed, and the history
# keeps it afterwards.
cat >"$work/dunstrc" <<'CONF'
[global]
    timeout = 0
    history_length = 50
    sticky_history = yes
CONF

# A session bus that starts no services: only the server this script starts owns the name.
cat >"$work/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

# No server: nothing owns the name.
XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" VELMOR_NOTIFICATION_TEST=none \
dbus-run-session --config-file="$work/session.conf" -- "$@"
status=$?
[ $status -eq 127 ] && skip "the D-Bus session could not be started"
[ $status -ne 0 ] && exit $status

XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" VELMOR_NOTIFICATION_TEST=dunst \
VELMOR_DUNST_CONFIG="$work/dunstrc" VELMOR_DUNST_LOG="$work/dunst.log" \
dbus-run-session --config-file="$work/session.conf" -- xvfb-run -a sh -c '
    dunst -config "$VELMOR_DUNST_CONFIG" >"$VELMOR_DUNST_LOG" 2>&1 &
    daemon=$!
    tries=0
    until dunstctl is-paused >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ] || ! kill -0 $daemon 2>/dev/null; then
            echo "SKIPPED: dunst did not start: $(cat "$VELMOR_DUNST_LOG")"
            kill $daemon 2>/dev/null
            exit 77
        fi
        sleep 0.1
    done
    "$@"
    status=$?
    kill $daemon 2>/dev/null
    exit $status
' sh "$@"
status=$?
[ $status -eq 127 ] && skip "the D-Bus session or the virtual display could not be started"
exit $status
