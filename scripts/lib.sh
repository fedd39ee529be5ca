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
