#!/bin/sh
# The installed client: `cmake --install --strip` into a scratch DESTDIR lays out the bundle,
# the helper, its installer with its digest list and unit, the polkit action and the package's
# documents at the paths the runner uses, with their modes, stripped, and the digests match
# the stripped files; as root, the installed installer then installs the helper from that
# layout into a scratch root. The Debian package built by CPack holds the same files, byte for
# byte, lists them, carries its maintainer scripts, and lintian finds nothing in it.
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
DESTDIR="$root" "$cmake" --install "$build" --prefix /usr --strip >"$work/install.log" 2>&1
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
/usr/lib/velmor/Frameworks/libcore.so f 644
/usr/lib/velmor/helper/com.brellonet.app.helper f 755
/usr/lib/velmor/helper/libcore.so f 644
/usr/libexec/velmor/install-helper f 755
/usr/libexec/velmor/install-helper.sha256 f 644
/usr/libexec/velmor/com.brellonet.app.helper.service f 644
/usr/share/polkit-1/actions/com.brellonet.app.helper.policy f 644
/usr/share/doc/velmor/copyright f 644
/usr/share/doc/velmor/changelog.gz f 644
/usr/share/man/man1/velmor.1.gz f 644
LAYOUT

# Every program and library is stripped: no symbol table, no debugging sections.
for file in VelmorVPN libApp.so libvelmor-engine.so Frameworks/libcore.so helper/com.brellonet.app.helper \
            helper/libcore.so; do
    expect "$file is stripped" "$(readelf -S "$root/usr/lib/velmor/$file" | grep -Ec ' \.(symtab|debug_[a-z]+) ')" 0
done
expect "the changelog names the version" \
    "$(gzip -dc "$root/usr/share/doc/velmor/changelog.gz" | head -n 1 | grep -c '^velmor (')" 1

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
    for script in postinst prerm postrm; do
        expect "the package's $script" "$(dpkg-deb --ctrl-tarfile "$deb" | tar -tv | awk -v s="./$script" '$6 == s { print $1 }')" \
            -rwxr-xr-x
    done
    # Debian's checks find nothing to report, error or warning.
    if command -v lintian >/dev/null 2>&1; then
        lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
        found=$?
        expect "lintian ($(grep -E '^[EW]: ' "$work/lintian.log" | tr '\n' ' '))" "$found" 0
    else
        echo "install package: no lintian here; its checks are left out"
    fi
    expect "the package needs the privilege tool" "$(dpkg-deb -f "$deb" Depends | grep -c 'pkexec')" 1
    expect "the package names the Qt libraries it links" "$(dpkg-deb -f "$deb" Depends | grep -c 'libqt6core6')" 1
fi

[ $failures -eq 0 ] && echo "install package: all cases passed"
exit $((failures > 0))
