#!/bin/sh
# The helper installer in a scratch root, as root: it installs the helper, its core and the
# service unit, and adds the user pkexec names to the helper's users; a second user joins
# without a restart, a reinstall of the same files restarts nothing, a changed helper is
# restarted. A runner path with blanks, quotes, specifiers and variables is one word of the
# unit, read back as it is. It refuses a tampered or linked helper, a list without its digest
# or not root's alone, a target folder another user could write to, and a caller that is not
# named. Exits 77 when not run as root.
#   install_helper_test.sh <installer> <digest list> <helper folder> <unit>
set -u
[ "$(id -u)" -eq 0 ] || { echo "SKIPPED: the installer runs as root"; exit 77; }
installer=$1
digests=$2
helper_dir=$3
unit_template=$4
failures=0

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/libexec" "$work/source"
cp "$installer" "$work/libexec/install-helper"
cp "$digests" "$work/libexec/install-helper.sha256"
cp "$unit_template" "$work/libexec/com.brellonet.app.helper.service"
printf '#!/bin/sh\n' >"$work/VelmorVPN"
chmod 0755 "$work/VelmorVPN"

fresh_source() {
    rm -rf "$work/source" "$work/root" "$work/active"
    mkdir -p "$work/source"
    cp "$helper_dir/com.brellonet.app.helper" "$helper_dir/libcore.so" "$work/source/"
}

# A service manager that notes what it is asked and keeps the helper "running" once started.
cat >"$work/systemctl" <<SH
#!/bin/sh
echo "\$*" >>"$work/systemctl.log"
case "\$1" in
    start | restart) touch "$work/active" ;;
    is-active) [ -f "$work/active" ] ;;
esac
SH
chmod 0755 "$work/systemctl"

# Runs the installer for user $1 (empty: none named); its status in $status.
install_for() {
    : >"$work/systemctl.log"
    if [ -n "$1" ]; then
        PKEXEC_UID=$1 VELMOR_INSTALL_ROOT="$work/root" VELMOR_HELPER_SOURCE="$work/source" VELMOR_RUNNER="${runner:-$work/VelmorVPN}" \
            VELMOR_SYSTEMCTL="$work/systemctl" "$work/libexec/install-helper" 2>"$work/err"
    else
        env -u PKEXEC_UID VELMOR_INSTALL_ROOT="$work/root" VELMOR_HELPER_SOURCE="$work/source" VELMOR_RUNNER="$work/VelmorVPN" \
            VELMOR_SYSTEMCTL="$work/systemctl" "$work/libexec/install-helper" 2>"$work/err"
    fi
    status=$?
}
# What the service manager was asked to do, without the "running?" questions.
asked() {
    grep -v '^is-active' "$work/systemctl.log" | tr '\n' ';'
}

expect() {
    if [ "$2" != "$3" ]; then
        echo "FAILED: $1: got '$2', expected '$3'"
        failures=$((failures + 1))
    fi
}

installed="$work/root/usr/libexec/velmor"
unit="$work/root/etc/systemd/system/com.brellonet.app.helper.service"
users="$work/root/etc/velmor/helper-users"

fresh_source
install_for 1234
expect "a good helper installs" "$status" 0
expect "the helper is the one given" "$(cmp -s "$installed/com.brellonet.app.helper" "$helper_dir/com.brellonet.app.helper" && echo same)" same
expect "the core is beside it" "$(cmp -s "$installed/libcore.so" "$helper_dir/libcore.so" && echo same)" same
expect "the helper's mode" "$(stat -c %a "$installed/com.brellonet.app.helper")" 755
expect "the unit serves the users of the list, with installers from their own download folder" \
    "$(grep -cxF "ExecStart=/usr/libexec/velmor/com.brellonet.app.helper --runner \"$work/VelmorVPN\" --allow-uids-file /etc/velmor/helper-users --updates XDG_DATA_HOME/Velmor/VelmorVPN/updates --install-package velmor --install-in-own-unit yes" "$unit")" 1
expect "the unit waits for the helper's readiness" "$(grep -c '^Type=notify$' "$unit")" 1
expect "the unit restarts the helper however it ended" "$(grep -c '^Restart=always$' "$unit")" 1
expect "the user is on the list" "$(cat "$users")" 1234
expect "the list's mode" "$(stat -c '%a %u' "$users")" "644 0"
expect "the helper is started and waited for" "$(asked)" "daemon-reload;enable com.brellonet.app.helper.service;restart com.brellonet.app.helper.service;"

# A second user of the same machine joins the running helper: nothing restarts.
mkdir -p "$work/root/run"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/root/run/com.brellonet.app.helper.sock"
install_for 5678
expect "a second user installs" "$status" 0
expect "both users are on the list" "$(tr '\n' ' ' <"$users")" "1234 5678 "
expect "the second user restarts nothing" "$(asked)" ""
expect "the second user may reach the socket" "$(python3 -c '
import os, struct, sys
acl = os.getxattr(sys.argv[1], "system.posix_acl_access")
entries = [struct.unpack_from("<HHI", acl, 4 + 8 * i) for i in range((len(acl) - 4) // 8)]
print(" ".join(str(uid) for tag, perm, uid in entries if tag == 2 and perm == 6))
' "$work/root/run/com.brellonet.app.helper.sock")" "1234 5678"
install_for 1234
expect "a reinstall of the same files" "$status" 0
expect "a reinstall of the same files restarts nothing" "$(asked)" ""
expect "a reinstall keeps the list" "$(tr '\n' ' ' <"$users")" "1234 5678 "

# A changed helper (a new version) is restarted; the list stays.
printf 'x' >>"$work/source/com.brellonet.app.helper"
sed -i "s/^[0-9a-f]*  com.brellonet.app.helper\$/$(sha256sum "$work/source/com.brellonet.app.helper" | awk '{ print $1 }')  com.brellonet.app.helper/" \
    "$work/libexec/install-helper.sha256"
install_for 5678
expect "a new helper installs" "$status" 0
expect "a new helper is restarted" "$(asked)" "daemon-reload;enable com.brellonet.app.helper.service;restart com.brellonet.app.helper.service;"
expect "a new helper keeps the list" "$(tr '\n' ' ' <"$users")" "1234 5678 "
cp "$digests" "$work/libexec/install-helper.sha256"

# A runner path the unit would otherwise read as specifiers, a variable and more words.
odd="$work/odd %h;\$USER \"q\" \\x"
mkdir -p "$odd"
cp "$work/VelmorVPN" "$odd/VelmorVPN"
fresh_source
runner="$odd/VelmorVPN"
install_for 1234
runner=
expect "an odd runner path installs" "$status" 0
expect "an odd runner path is one escaped word" \
    "$(grep -cxF "ExecStart=/usr/libexec/velmor/com.brellonet.app.helper --runner \"$work/odd %%h;\$\$USER \\\"q\\\" \\\\x/VelmorVPN\" --allow-uids-file /etc/velmor/helper-users --updates XDG_DATA_HOME/Velmor/VelmorVPN/updates --install-package velmor --install-in-own-unit yes" "$unit")" 1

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

fresh_source
cp "$digests" "$work/libexec/install-helper.sha256"
chown 1234 "$work/libexec/install-helper.sha256"
install_for 1234
check_refused "a digest list of another user" "the digest list is not root's alone"
chown 0 "$work/libexec/install-helper.sha256"
chmod 0666 "$work/libexec/install-helper.sha256"
install_for 1234
check_refused "a digest list others may write" "the digest list is not root's alone"

# A target folder another user may write to, or one under a folder they may write to: a file
# could be swapped in after its digest was checked.
chmod 0644 "$work/libexec/install-helper.sha256"
for squat in "chown 1234 usr/libexec/velmor" "chmod 0777 usr/libexec/velmor" "chmod 0777 usr" "chmod 0777 ."; do
    fresh_source
    mkdir -p "$work/root/usr/libexec/velmor"
    (cd "$work/root" && $squat) || failures=$((failures + 1))
    install_for 1234
    check_refused "a target folder after $squat" "usr/libexec/velmor is not root's alone"
done

[ $failures -eq 0 ] && echo "install-helper: all cases passed"
exit $((failures > 0))
