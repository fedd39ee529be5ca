#!/bin/sh
# The Debian package on this machine, as an administrator meets it: built from the build
# folder, installed, the privileged helper installed by its installer for a user (as pkexec
# runs it), the package upgraded (installed again over itself), removed, then purged. Removal
# must stop and disable the helper's unit and delete what the installer put in place; the
# purge also the users list and the helper's state; the upgrade restarts the helper. After the
# purge nothing of either is left. The package also puts the client in the desktop's menu
# and makes it the handler of "velmor:" links; the purge takes both away again.
#
#   package_test.sh <build folder> <cpack>
#
# The service manager is a stand-in `systemctl` (and `deb-systemd-invoke`) first on PATH, for
# the installer and the maintainer scripts alike: it logs each call, links the unit on enable as systemd does, and on
# a start makes the helper's state folder as its StateDirectory= would. No real service is
# started, whether or not the machine runs systemd.
#
# Exits 77 where it cannot run without harm: not root, no dpkg, inside a dpkg run or with its
# lock taken, or a velmor package or helper on the machine already (left alone).
set -u

build=$1
cpack=$2
label=com.brellonet.app.helper
unit=$label.service
uid=4242

skip() {
    echo "package_test: skipped: $*"
    exit 77
}
failures=0
check() {
    # check <what> <command...>: the command must succeed.
    what=$1
    shift
    if ! "$@"; then
        echo "FAILED: $what"
        failures=$((failures + 1))
    fi
}
absent() {
    for path in "$@"; do
        if [ -e "$path" ] || [ -L "$path" ]; then
            echo "FAILED: $path is left after $stage"
            failures=$((failures + 1))
        fi
    done
}

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v dpkg >/dev/null 2>&1 && command -v dpkg-deb >/dev/null 2>&1 || skip "no dpkg on this machine"
[ -z "${DPKG_RUNNING_VERSION:-}" ] && [ -z "${DPKG_FRONTEND_LOCKED:-}" ] || skip "running inside dpkg"
if dpkg-query -W -f='${Status}' velmor 2>/dev/null | grep -q 'installed\|unpacked\|half'; then
    skip "a velmor package is on this machine already"
fi
desktop=/usr/share/applications/velmor.desktop
for path in /usr/lib/velmor /usr/libexec/velmor /etc/velmor /var/lib/velmor "/etc/systemd/system/$unit" \
    "/etc/systemd/system/multi-user.target.wants/$unit" "$desktop"; do
    [ ! -e "$path" ] || skip "$path exists already"
done

work=$(mktemp -d) || exit 1
installed=
# Whatever failed, the machine is left as it was: the package purged, and what the installer
# put in place deleted (none of it was there before the test).
cleanup() {
    if [ -n "$installed" ]; then
        PATH="$work/bin:$PATH" dpkg --purge velmor >/dev/null 2>&1 ||
            echo "package_test: could not purge velmor" >&2
    fi
    rm -rf /usr/libexec/velmor /etc/velmor /var/lib/velmor "/etc/systemd/system/$unit" \
        "/etc/systemd/system/multi-user.target.wants/$unit"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

mkdir -p "$work/bin"
calls="$work/systemctl.log"
cat >"$work/bin/systemctl" <<STUB
#!/bin/sh
echo "\$*" >>"$calls"
case "\$1" in
    enable)
        mkdir -p /etc/systemd/system/multi-user.target.wants &&
            ln -sf "/etc/systemd/system/\$2" "/etc/systemd/system/multi-user.target.wants/\$2" ;;
    disable) rm -f "/etc/systemd/system/multi-user.target.wants/\$2" ;;
    start | restart)
        mkdir -p -m 0700 /var/lib/velmor && echo '{}' >/var/lib/velmor/helper-state.json &&
            touch "$work/active" ;;
    try-restart) [ ! -e "$work/active" ] || touch "$work/active" ;;
    stop) rm -f "$work/active" ;;
    is-active) [ -e "$work/active" ] ;;
esac
STUB
# The maintainer scripts start and stop units through the tool that honours the policy.
printf '#!/bin/sh\nexec "%s" "$@"\n' "$work/bin/systemctl" >"$work/bin/deb-systemd-invoke"
chmod 0755 "$work/bin/systemctl" "$work/bin/deb-systemd-invoke"
PATH="$work/bin:$PATH"
export PATH

# The package, built as `cpack -G DEB` builds it, into a folder of the test's own.
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAILED: cpack"
    exit 1
fi
deb=$(ls "$work"/package/velmor_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "FAILED: no package made"; exit 1; }
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^$' >"$work/files"

stage="install"
if ! dpkg --force-depends -i "$deb" >"$work/dpkg.log" 2>&1; then
    if grep -qi 'lock' "$work/dpkg.log"; then
        skip "dpkg's lock is taken"
    fi
    cat "$work/dpkg.log"
    installed=1
    echo "FAILED: dpkg -i"
    exit 1
fi
installed=1
check "the helper the package carries matches its digest list" sh -c \
    "grep -E '  ($label|libcore.so)\$' /usr/libexec/velmor/install-helper.sha256 | (cd /usr/lib/velmor/helper && sha256sum -c --quiet)"

# The desktop entry: the client in the desktop's menu, and the handler of "velmor:" links in
# the desktop database, as xdg-open finds it.
check "the package installs $desktop" test -f "$desktop"
exec_path=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop" 2>/dev/null | head -n 1)
check "the desktop entry starts the installed client ($exec_path)" sh -c \
    "[ \"\$(readlink -f '$exec_path')\" = /usr/lib/velmor/VelmorVPN ] && [ -x '$exec_path' ]"
check "the desktop entry hands the link over (%u)" grep -q '^Exec=[^ ]* %u$' "$desktop"
check "the desktop entry handles velmor: links" grep -qx 'MimeType=x-scheme-handler/velmor;' "$desktop"
icon=$(sed -n 's/^Icon=//p' "$desktop" 2>/dev/null | head -n 1)
check "the desktop entry's icon ($icon) is installed" test -f "/usr/share/icons/hicolor/64x64/apps/$icon.png"
if command -v desktop-file-validate >/dev/null 2>&1; then
    check "the desktop entry is valid" desktop-file-validate "$desktop"
fi
check "the desktop database names the client for velmor: links" \
    grep -Eq '^x-scheme-handler/velmor=(.*;)?velmor.desktop;' /usr/share/applications/mimeinfo.cache
if command -v xdg-mime >/dev/null 2>&1; then
    check "xdg-mime finds the client for velmor: links" sh -c \
        "[ \"\$(XDG_DATA_HOME=$work/home XDG_CONFIG_HOME=$work/home HOME=$work/home xdg-mime query default x-scheme-handler/velmor)\" = velmor.desktop ]"
fi

# The client's first use in helper mode: pkexec runs the installer for the user.
if ! PKEXEC_UID=$uid /usr/libexec/velmor/install-helper; then
    echo "FAILED: install-helper"
    exit 1
fi
for path in "/usr/libexec/velmor/$label" /usr/libexec/velmor/libcore.so "/etc/systemd/system/$unit" \
    "/etc/systemd/system/multi-user.target.wants/$unit" /etc/velmor/helper-users /var/lib/velmor; do
    check "install-helper put $path in place" test -e "$path"
done
check "the user is served" grep -qx "$uid" /etc/velmor/helper-users

# An upgrade (the package again over itself) restarts the running helper.
: >"$calls"
stage="upgrade"
if ! dpkg --force-depends -i "$deb" >"$work/dpkg.log" 2>&1; then
    cat "$work/dpkg.log"
    echo "FAILED: dpkg -i over itself"
    exit 1
fi
check "the upgrade restarted the helper" grep -Eq "^(try-restart|restart) $unit\$" "$calls"
check "the helper runs on after the upgrade" test -e "$work/active"
check "the upgrade kept the helper" test -e "/usr/libexec/velmor/$label"

# Removal: the unit stopped and disabled (its link gone), what the installer put in place
# deleted.
: >"$calls"
stage="remove"
if ! dpkg -r velmor >"$work/dpkg.log" 2>&1; then
    cat "$work/dpkg.log"
    echo "FAILED: dpkg -r"
    exit 1
fi
check "removal stopped the helper" grep -qx "stop $unit" "$calls"
check "the helper is not running" test ! -e "$work/active"
absent /usr/libexec/velmor /usr/lib/velmor "/etc/systemd/system/$unit" \
    "/etc/systemd/system/multi-user.target.wants/$unit"
check "removal keeps the users list for a purge" test -e /etc/velmor/helper-users
check "removal keeps the helper's state for a purge" test -e /var/lib/velmor
if grep -qi 'not empty' "$work/dpkg.log"; then
    cat "$work/dpkg.log"
    echo "FAILED: dpkg left a folder it could not remove"
    failures=$((failures + 1))
fi

stage="purge"
if ! dpkg -P velmor >"$work/dpkg.log" 2>&1; then
    cat "$work/dpkg.log"
    echo "FAILED: dpkg -P"
    exit 1
fi
installed=
absent /etc/velmor /var/lib/velmor
while read -r path; do
    case "$path" in
        # Folders of the system that other packages share.
        /usr | /usr/bin | /usr/lib | /usr/libexec | /usr/share | /usr/share/doc | /usr/share/man | \
            /usr/share/man/man1 | /usr/share/polkit-1 | /usr/share/polkit-1/actions | \
            /usr/share/applications | /usr/share/icons | /usr/share/icons/hicolor | \
            /usr/share/icons/hicolor/64x64 | /usr/share/icons/hicolor/64x64/apps) ;;
        *) absent "$path" ;;
    esac
done <"$work/files"
check "the desktop database forgets the client" sh -c \
    "! grep -q 'velmor.desktop' /usr/share/applications/mimeinfo.cache 2>/dev/null"
check "dpkg knows nothing of velmor" sh -c "! dpkg-query -W velmor >/dev/null 2>&1"

if [ "$failures" -ne 0 ]; then
    echo "package_test: $failures check(s) failed"
    exit 1
fi
echo "package_test: installed, helper installed, upgraded, removed and purged; nothing left"
exit 0
