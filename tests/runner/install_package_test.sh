#!/bin/sh
# The installed client: `cmake --install` into a scratch DESTDIR lays out the bundle, the
# helper, its installer with its digest list and unit, and the polkit action at the paths the
# runner uses, with their modes, and the digests match the files; as root, the installed
# installer then installs the helper from that layout into a scratch root. The Debian package
# built by CPack holds the same files, byte for byte, and lists them.
#   install_package_test.sh <cmake> <cpack> <build folder>
set -u
cmake=$1
cpack=$2
build=$3
failures=0

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT INT TERM

expect() {
    if [ "$2" != "$3" ]; then
        echo "FAILED: $1: got '$2', expected '$3'"
        failures=$((failures + 1))
    fi
}

root="$work/root"
DESTDIR="$root" "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1
expect "cmake --install" "$?" 0

# path, kind (f: file, l: link), mode (or the link's target)
while read -r path kind mode; do
    file="$root$path"
    case "$kind" in
        f) expect "$path" "$( [ -f "$file" ] && [ ! -L "$file" ] && stat -c %a "$file")" "$mode" ;;
        l) expect "$path" "$(readlink "$file")" "$mode" ;;
    esac
done <<'LAYOUT'
/usr/bin/velmor l ../lib/velmor/VelmorVPN
/usr/lib/velmor/VelmorVPN f 755
/usr/lib/velmor/libApp.so f 644
/usr/lib/velmor/libvelmor-engine.so f 644
/usr/lib/velmor/Info.json f 644
/usr/lib/velmor/Resources/Localizable.json f 644
/usr/lib/velmor/Frameworks/libcore.so f 755
/usr/lib/velmor/helper/com.brellonet.app.helper f 755
/usr/lib/velmor/helper/libcore.so f 755
/usr/libexec/velmor/install-helper f 755
/usr/libexec/velmor/install-helper.sha256 f 644
/usr/libexec/velmor/com.brellonet.app.helper.service f 644
/usr/share/polkit-1/actions/com.brellonet.app.helper.policy f 644
LAYOUT

# The digest list matches what the installer will find.
libexec="$root/usr/libexec/velmor"
for entry in "$root/usr/lib/velmor/helper/com.brellonet.app.helper" "$root/usr/lib/velmor/helper/libcore.so" \
             "$libexec/com.brellonet.app.helper.service"; do
    name=$(basename "$entry")
    expect "the digest of $name" "$(sha256sum "$entry" | awk '{ print $1 }')" \
        "$(awk -v name="$name" '$2 == name { print $1 }' "$libexec/install-helper.sha256")"
done
# The installer takes the helper from the bundle, for the installed runner.
expect "the installer's helper folder" "$(grep -c '^source_dir=${VELMOR_HELPER_SOURCE:-/usr/lib/velmor/helper}$' "$libexec/install-helper")" 1
expect "the installer's runner" "$(grep -c '^runner=${VELMOR_RUNNER:-/usr/lib/velmor/VelmorVPN}$' "$libexec/install-helper")" 1
# pkexec may run the installer the runner names.
expect "the polkit action's program" \
    "$(grep -c '<annotate key="org.freedesktop.policykit.exec.path">/usr/libexec/velmor/install-helper</annotate>' \
        "$root/usr/share/polkit-1/actions/com.brellonet.app.helper.policy")" 1
# The runner finds its module and the core inside the bundle.
expect "the runner's run path" "$(readelf -d "$root/usr/lib/velmor/VelmorVPN" | grep -c 'RUNPATH.*\[\$ORIGIN:\$ORIGIN/Frameworks\]')" 1

if [ "$(id -u)" -eq 0 ]; then
    PKEXEC_UID=1234 VELMOR_INSTALL_ROOT="$work/system" VELMOR_HELPER_SOURCE="$root/usr/lib/velmor/helper" \
        VELMOR_RUNNER="$root/usr/lib/velmor/VelmorVPN" "$libexec/install-helper" 2>"$work/err"
    expect "the installed installer installs the bundle's helper ($(cat "$work/err"))" "$?" 0
    expect "the installed helper" \
        "$(cmp -s "$work/system/usr/libexec/velmor/com.brellonet.app.helper" "$root/usr/lib/velmor/helper/com.brellonet.app.helper" && echo same)" same
fi

# The package.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1
expect "cpack" "$?" 0
deb=$(ls "$work/package"/velmor_*.deb 2>/dev/null | head -1)
expect "a package" "$( [ -f "$deb" ] && echo built)" built
if [ -f "$deb" ]; then
    listed=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort)
    laid=$(cd "$root" && find . -mindepth 1 | sed 's|^\.||' | sort)
    expect "dpkg-deb -c lists the installed layout" "$listed" "$laid"
    expect "the package's files are root's" "$(dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u)" root/root
    mkdir "$work/unpacked"
    dpkg-deb -x "$deb" "$work/unpacked"
    expect "the package holds the installed files" "$(diff -r --no-dereference "$root" "$work/unpacked" >/dev/null && echo same)" same
    expect "the package needs the privilege tool" "$(dpkg-deb -f "$deb" Depends | grep -c 'pkexec')" 1
    expect "the package names the Qt libraries it links" "$(dpkg-deb -f "$deb" Depends | grep -c 'libqt6core6')" 1
fi

[ $failures -eq 0 ] && echo "install package: all cases passed"
exit $((failures > 0))
