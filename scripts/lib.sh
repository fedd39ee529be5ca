# Shared by scripts/test and scripts/run: bootstrap when a needed tool or package is missing.
ensure_bootstrapped() {
  local need=0
  for tool in cmake ninja g++ qmake6; do
    command -v "$tool" >/dev/null 2>&1 || need=1
  done
  for pkg in qcoro-qt6-dev qt6-declarative-dev nlohmann-json3-dev libsimdjson-dev libgtest-dev libbenchmark-dev; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need=1
  done
  if [ "$need" -eq 1 ]; then
    echo "== installing build dependencies (scripts/bootstrap)"
    "$(dirname "${BASH_SOURCE[0]}")/bootstrap"
  fi
}

# Configures the preset $1 and builds it. With ccache installed, compiles go through it
# (the cache is ccache's own, outside the clone, shared by every clone on the machine);
# CCACHE_DISABLE=1 builds without it, and a launcher the caller names is kept.
configure_and_build() {
  local preset="$1" cache=()
  if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
    if [ -z "${CCACHE_DISABLE:-}" ] && command -v ccache >/dev/null 2>&1; then
      cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    else
      cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=)
    fi
  fi
  cmake --preset "$preset" "${cache[@]}" >/dev/null
  cmake --build --preset "$preset" -- -k 0
}

# The tests ctest's output in the file $1 names in its closing list, one a line with its
# status: "Suite.Case (Failed)", "Suite.Case (Timeout)".
failed_tests() {
  awk '/^The following tests FAILED:/ { list = 1; next }
       list && /^[[:space:]]+[0-9]+ - / { sub(/^[[:space:]]+[0-9]+ - /, ""); print; next }
       list { list = 0 }' "$1"
}

# Names the tests that failed or timed out in ctest's output in the file $1, last, so they
# are not lost in the output above.
report_failed_tests() {
  local names
  names="$(failed_tests "$1")"
  [ -n "$names" ] || return 0
  echo
  echo "== tests that failed or timed out ($(printf '%s\n' "$names" | wc -l)):"
  printf '%s\n' "$names" | sed 's/^/  /'
}

# Points the client's folders into the profile folder $1 (VELMOR_PROFILE): its data,
# configuration and cache homes, and the desktop's downloads and documents folders, which the desktop
# names in user-dirs.dirs of the configuration home and which would otherwise be the real
# ones of $HOME. A user-dirs.dirs the profile has already is kept.
use_profile() {
  local profile
  profile="$(cd "$1" && pwd)"
  mkdir -p "$profile/data" "$profile/config" "$profile/cache"
  export XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config" XDG_CACHE_HOME="$profile/cache"
  if [ ! -e "$profile/config/user-dirs.dirs" ]; then
    printf 'XDG_DOWNLOAD_DIR="%s"\nXDG_DOCUMENTS_DIR="%s"\n' "$profile/downloads" "$profile/documents" \
      >"$profile/config/user-dirs.dirs"
  fi
}

# Whether a client of this profile (VELMOR_INSTANCE_NAME) runs: something accepts on its
# link socket, in one of the folders the runner keeps it in (runner/single_instance.h).
client_running() {
  python3 - <<'PY'
import os, re, socket, sys, tempfile
name = os.environ.get("VELMOR_INSTANCE_NAME", "")
if not re.fullmatch(r"[A-Za-z0-9_-][A-Za-z0-9._-]*", name):
    name = "velmor-links"
data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
folders = [os.environ.get("XDG_RUNTIME_DIR", ""), os.path.join(tempfile.gettempdir(), "velmor-%d" % os.getuid()),
           os.path.join(data, "Velmor", "VelmorVPN", "instance")]
for folder in folders:
    if not folder:
        continue
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    probe.settimeout(1)
    try:
        probe.connect(os.path.join(folder, name))
        sys.exit(0)
    except OSError:
        pass
    finally:
        probe.close()
sys.exit(1)
PY
}
