#!/bin/sh
# Runs the given test program inside a private D-Bus session with an unlocked keyring.
# Exits 77 (skipped) with the reason when the session or the keyring cannot be started.
# With --no-keyring first, the session has no keyring: the program brings its own service.
set -u

keyring=1
if [ "${1:-}" = "--no-keyring" ]; then
    keyring=0
    shift
fi

skip() {
    echo "SKIPPED: $*"
    exit 77
}

command -v dbus-run-session >/dev/null 2>&1 || skip "dbus-run-session is not installed (Debian package dbus)"
if [ $keyring -eq 0 ]; then
    work=$(mktemp -d) || skip "no temporary folder"
    trap 'rm -rf "$work"' EXIT INT TERM
    XDG_DATA_HOME="$work" VELMOR_PRIVATE_SESSION_BUS=1 dbus-run-session -- "$@"
    status=$?
    [ $status -eq 127 ] && skip "the D-Bus session could not be started"
    exit $status
fi
command -v gnome-keyring-daemon >/dev/null 2>&1 || skip "gnome-keyring-daemon is not installed (Debian package gnome-keyring)"

work=$(mktemp -d) || skip "no temporary folder"
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/data" "$work/runtime" "$work/home"
chmod 700 "$work/runtime"

XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" \
dbus-run-session -- sh -c '
    if ! out=$(printf test | gnome-keyring-daemon --daemonize --unlock --components=secrets 2>&1); then
        echo "SKIPPED: gnome-keyring-daemon did not start: $out"
        exit 77
    fi
    # The daemon prints its control socket; its pid lets us stop it afterwards.
    eval "$out"
    export GNOME_KEYRING_CONTROL
    export VELMOR_SECRET_SERVICE_SESSION=1
    "$@"
    status=$?
    if [ -n "${GNOME_KEYRING_PID:-}" ]; then kill "$GNOME_KEYRING_PID" 2>/dev/null; fi
    exit $status
' sh "$@"
status=$?
if [ $status -eq 127 ]; then
    skip "the D-Bus session could not be started"
fi
exit $status
