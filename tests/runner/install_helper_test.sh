#!/bin/sh
# The helper installer in a scratch root, as root: it installs the helper, its core and the
# service unit for the user pkexec names, and refuses a tampered or linked helper, a list
# without its digest, and a caller that is not named. Exits 77 when not run as root.
#   install_helper_test.sh <installer> <digest list> <helper folder>
set -u
[ "$(id -u)" -eq 0 ] || { echo "SKIPPED: the installer runs as root"; exit 77; }
installer=$1
digests=$2
helper_dir=$3
failures=0

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/libexec" "$work/source"
cp "$installer" "$work/libexec/install-helper"
cp "$digests" "$work/libexec/install-helper.sha256"
printf '#!/bin/sh\n' >"$work/VelmorVPN"
chmod 0755 "$work/VelmorVPN"

fresh_source() {
    rm -rf "$work/source" "$work/root"
    mkdir -p "$work/source"
    cp "$helper_dir/com.brellonet.app.helper" "$helper_dir/libcore.so" "$work/source/"
}

# Runs the installer for user $1 (empty: none named); its status in $status.
install_for() {
    if [ -n "$1" ]; then
        PKEXEC_UID=$1 VELMOR_INSTALL_ROOT="$work/root" VELMOR_HELPER_SOURCE="$work/source" VELMOR_RUNNER="$work/VelmorVPN" \
            "$work/libexec/install-helper" 2>"$work/err"
    else
        env -u PKEXEC_UID VELMOR_INSTALL_ROOT="$work/root" VELMOR_HELPER_SOURCE="$work/source" VELMOR_RUNNER="$work/VelmorVPN" \
            "$work/libexec/install-helper" 2>"$work/err"
    fi
    status=$?
}

expect() {
    if [ "$2" != "$3" ]; then
        echo "FAILED: $1: got '$2', expected '$3'"
        failures=$((failures + 1))
    fi
}

installed="$work/root/usr/libexec/velmor"
unit="$work/root/etc/systemd/system/com.brellonet.app.helper.service"

fresh_source
install_for 1234
expect "a good helper installs" "$status" 0
expect "the helper is the one given" "$(cmp -s "$installed/com.brellonet.app.helper" "$helper_dir/com.brellonet.app.helper" && echo same)" same
expect "the core is beside it" "$(cmp -s "$installed/libcore.so" "$helper_dir/libcore.so" && echo same)" same
expect "the helper's mode" "$(stat -c %a "$installed/com.brellonet.app.helper")" 755
expect "the unit serves the named user" \
    "$(grep -c "^ExecStart=/usr/libexec/velmor/com.brellonet.app.helper --runner $work/VelmorVPN --allow-uid 1234\$" "$unit")" 1

# Refusals: nothing is installed, and the reason is said.
check_refused() {
    expect "$1: refused" "$status" 1
    expect "$1: nothing installed" "$(ls "$installed" 2>/dev/null | wc -l)" 0
    expect "$1: the reason" "$(grep -c "$2" "$work/err")" 1
}

fresh_source
printf 'x' >>"$work/source/com.brellonet.app.helper"
install_for 1234
check_refused "a tampered helper" "com.brellonet.app.helper does not match its digest"

fresh_source
printf 'x' >>"$work/source/libcore.so"
install_for 1234
check_refused "a tampered core" "libcore.so does not match its digest"

fresh_source
mv "$work/source/com.brellonet.app.helper" "$work/helper-elsewhere"
ln -s "$work/helper-elsewhere" "$work/source/com.brellonet.app.helper"
install_for 1234
check_refused "a linked helper" "com.brellonet.app.helper is missing or not a regular file"

fresh_source
install_for ""
check_refused "no user named" "PKEXEC_UID does not name the user"

fresh_source
install_for "12 34"
check_refused "a user that is not a number" "PKEXEC_UID does not name the user"

fresh_source
grep -v libcore.so "$digests" >"$work/libexec/install-helper.sha256"
install_for 1234
check_refused "no digest for the core" "no digest for libcore.so"

[ $failures -eq 0 ] && echo "install-helper: all cases passed"
exit $((failures > 0))
