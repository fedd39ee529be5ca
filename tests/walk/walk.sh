#!/usr/bin/env bash
# walk.sh <bin folder> <source folder> <report folder> [velmor-walk options...]
#
# Runs the walk (velmor-walk: the real client in process, offscreen) several times side by
# side, each run against a stand-in service of its own (with its nodes, on ports the system
# picks) and in a fresh profile seeded with a returning user and one of those nodes: once
# per brand look, with the stand-in helper put in place on first use as in the end-to-end
# run; once from a bundle with the stand-in packet-tunnel provider for the connect flow in
# that mode; once as an administrator for the round trip of the brand look, switched on the
# About page; once for the store's and the update's flows, against a service that offers an
# update; once for the account's flows; once signed out, for the pages a new user meets;
# once against odd data (odd_data.py's fixtures laid over the service's); and once for the
# connect flow with the internet check on in the configuration (its probe goes through the
# helper's local proxy to the run's stand-in). A run changes its user's account (a sign-out
# ends the user's session on the service), so no two runs share a service. The report of
# each run, walk-<run>.txt, and the pictures of failing pages go to the report folder; the
# failed checks of every run are named at the end. VELMOR_WALK_RUNS names the runs to make
# (all by default).
set -euo pipefail
bin=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
report=$3
shift 3
mkdir -p "$report"
report=$(cd "$report" && pwd)
rm -f "$report"/*.png "$report"/walk-*.txt

command -v python3 >/dev/null || { echo "skipped: python3 is not installed"; exit 77; }

work=$(mktemp -d)
service_pids=()
cleanup() {
  for pid in "${service_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${service_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for pid_file in "$work"/*/helper/helper.pid; do
    [ -s "$pid_file" ] && kill "$(cat "$pid_file")" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  if [ -n "${VELMOR_WALK_KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# start_service <run> [velmor-service options...]: the run's stand-in service, with its
# nodes ($work/<run>-nodes.json) and the client settings that name it
# ($work/<run>-settings.json); what it said when ready goes to $work/<run>-ready.json.
start_service() {
  local name=$1 ready fd
  shift
  mkfifo "$work/$name-service.out"
  "$bin/velmor-service" --listen 0 --tls-dir "$work/$name-tls" --nodes --write-nodes "$work/$name-nodes.json" \
    "$@" >"$work/$name-service.out" 2>"$work/$name-service.log" &
  service_pids+=($!)
  # Held open for the service's life: it may write more.
  exec {fd}<"$work/$name-service.out"
  if ! IFS= read -r -t 20 ready <&"$fd"; then
    echo "the stand-in service of $name did not start"; cat "$work/$name-service.log"; exit 1
  fi
  printf '%s\n' "$ready" >"$work/$name-ready.json"
  python3 - "$ready" "$work/$name-settings.json" <<'PY'
import json, sys
ready = json.loads(sys.argv[1])
url = ready["urls"][0]
settings = {"hosts": {"built_in": [url], "channels": {"seo": [url]}, "pages": [url + "/pages/code-file-1"],
                      "extra_root_certificate": open(ready["ca"]).read()}}
json.dump(settings, open(sys.argv[2], "w"))
PY
}

runs=(brello zorvane packet-tunnel look-trip store account signed-out odd odd-history internet-check)
[ -z "${VELMOR_WALK_RUNS:-}" ] || read -r -a runs <<<"$VELMOR_WALK_RUNS"
offered_update=99.0.0
for look in "${runs[@]}"; do
  case $look in
    brello | zorvane | packet-tunnel | look-trip | signed-out) start_service "$look" --outbox ;;
    odd | odd-history)
      # Odd data: the fixtures changed as odd_data.py says, laid over the built-in ones.
      mkdir -p "$work/$look-fixtures"
      python3 "$source_dir/tests/walk/odd_data.py" "$source_dir/standins/service/fixtures" "$work/$look-fixtures"
      start_service "$look" --fixtures "$work/$look-fixtures" --outbox
      ;;
    store)
      # The store's flows: a configuration that offers a newer version with the service's
      # own package. The fixture is read at every request, so it is written once the
      # service's address is known.
      mkdir -p "$work/store-fixtures"
      start_service store --fixtures "$work/store-fixtures"
      python3 - "$work/store-ready.json" "$source_dir/standins/service/fixtures/configuration.json" \
        "$work/store-fixtures/configuration.json" "$offered_update" <<'PY'
import json, sys
ready_path, fixture_path, served_path, version = sys.argv[1:]
url = json.load(open(ready_path))["urls"][0]
configuration = json.load(open(fixture_path))
configuration["app_update"] = {"version": version, "message": "", "url": url + "/downloads/velmor.pkg"}
json.dump(configuration, open(served_path + ".new", "w"))
PY
      mv "$work/store-fixtures/configuration.json.new" "$work/store-fixtures/configuration.json"
      ;;
    account)
      # The account's flows (sign-up, a gift code, the check-in, a routing mode and a split
      # rule) check in, which the service's switch "checkin_status" must allow, and edit
      # split rules, which its configuration offers only in the dynamic split mode.
      mkdir -p "$work/account-fixtures"
      python3 - "$source_dir/standins/service/fixtures/configuration.json" "$work/account-fixtures/configuration.json" <<'PY'
import json, sys
source, target = sys.argv[1:]
configuration = json.load(open(source))
configuration["config"]["routing_modes"] = json.dumps({"split_domain": "dynamic", "split_app": False})
configuration["config"]["checkin_status"] = "on"
json.dump(configuration, open(target, "w"))
PY
      start_service account --fixtures "$work/account-fixtures" --outbox
      ;;
    internet-check)
      # The internet check on, failing by switching off, with the stand-in's own test host.
      mkdir -p "$work/check-fixtures"
      python3 - "$source_dir/standins/service/fixtures/configuration.json" "$work/check-fixtures/configuration.json" <<'PY'
import json, sys
source, target = sys.argv[1:]
configuration = json.load(open(source))
configuration["config"]["internet_test_status"] = json.dumps(
    {"status": "true", "domains": ["{{service}}/generate_204"], "on_fail_action": "disconnect"})
json.dump(configuration, open(target, "w"))
PY
      start_service internet-check --fixtures "$work/check-fixtures"
      ;;
    *) echo "no such run: $look"; exit 2 ;;
  esac
done
unset DBUS_SESSION_BUS_ADDRESS
# The browser engine's sandbox does not run as root (as scripts/run does).
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

# One look's walk, in a profile of its own; its status goes to $work/<look>/status.
# walk_look <run name> <look> <helper|packet-tunnel> [velmor-walk options...]
walk_look() {
  local name=$1 look=$2 mode=$3 run="$work/$1" helper look_status=0 program="$bin/velmor-walk"
  shift 3
  mkdir -p "$run"
  if [ "$mode" = packet-tunnel ]; then
    # A bundle of the walk with the stand-in packet-tunnel provider: the runner's channel
    # drives the tunnel through it.
    mkdir -p "$run/bundle/PlugIns/PacketTunnel.appex"
    cp -a "$bin/velmor-walk" "$bin/libApp.so" "$bin/libvelmor-engine.so" "$bin/Info.json" "$run/bundle/"
    cp -a "$bin/Resources" "$bin/Frameworks" "$run/bundle/"
    ln -s "$bin/standins/packet-tunnel-provider" "$run/bundle/PlugIns/PacketTunnel.appex/packet-tunnel-provider"
    echo '{}' >"$run/provider-script.json"
    export VELMOR_PROVIDER_SCRIPT="$run/provider-script.json" VELMOR_PROVIDER_STATE="$run/provider-state.json"
    program="$run/bundle/velmor-walk"
  fi
  export VELMOR_CONFIG="$work/$name-settings.json"
  export XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" XDG_CACHE_HOME="$run/cache"
  export XDG_RUNTIME_DIR="$run/runtime" VELMOR_INSTANCE_NAME="velmor-walk-$$-$name"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$run/tools"
  chmod 0700 "$XDG_RUNTIME_DIR"
  "$bin/velmor-profile-seed" --user="${seed_user:-regular}" --nodes="$work/$name-nodes.json" --no-sites-on-connect --app-id="$look" >/dev/null
  # The look round trip switches the app's identity, whose secure store is its own: the
  # same user is signed in under the other identity too.
  if [ -n "${trip_look:-}" ]; then
    "$bin/velmor-profile-seed" --user="${seed_user:-regular}" --nodes="$work/$name-nodes.json" --no-sites-on-connect \
      --app-id="$trip_look" >/dev/null
  fi
  # The look follows the app id the profile keeps.
  python3 - "$XDG_DATA_HOME/Velmor/VelmorVPN/preferences.json" "$look" <<'PY'
import json, sys
path, look = sys.argv[1:]
preferences = json.load(open(path))
preferences["app"] = look
json.dump(preferences, open(path, "w"))
PY

  # The helper: installed on first use by a stand-in installer through a stand-in privilege
  # tool, and started on a socket of this user's, as its service manager would.
  helper="$run/helper"
  mkdir -p "$helper/installed"
  chmod 700 "$helper"
  cat >"$run/tools/pkexec" <<'SH'
#!/bin/sh
exec "$@"
SH
  cat >"$run/tools/xdg-open" <<SH
#!/bin/sh
echo "\$@" >>"$run/opened.txt"
SH
  cat >"$helper/install-helper" <<SH
#!/bin/sh
[ -f "$helper/installed/com.brellonet.app.helper" ] && exit 0
"$bin/standins/helper/com.brellonet.app.helper" --runner "$bin/velmor-walk" --allow-uid "$(id -u)" \\
  --socket "$helper/helper.sock" --state "$helper/state.json" \\
  --updates "$XDG_DATA_HOME/Velmor/VelmorVPN/updates" \\
  >"$helper/ready" 2>>"$helper/helper.log" </dev/null &
echo \$! >"$helper/helper.pid"
for _ in \$(seq 150); do grep -qx ready "$helper/ready" 2>/dev/null && break; sleep 0.1; done
grep -qx ready "$helper/ready" || exit 1
cp "$bin/standins/helper/com.brellonet.app.helper" "$helper/installed/"
SH
  chmod 700 "$run/tools/pkexec" "$run/tools/xdg-open" "$helper/install-helper"
  python3 - "$run/runner.json" "$helper" "$(id -u)" <<'PY'
import json, sys
path, helper, uid = sys.argv[1:]
json.dump({"installedPath": helper + "/installed/com.brellonet.app.helper", "socket": helper + "/helper.sock",
           "owner": int(uid), "installer": helper + "/install-helper"}, open(path, "w"))
PY
  VELMOR_RUNNER_CONFIG="$run/runner.json" PATH="$run/tools:$PATH" QT_QPA_PLATFORM=offscreen \
    "$program" --look="$look" --run="$name" --tunnel="$mode" --report="$report" \
    --keys="$source_dir/lib/l10n/en.json" --keys="$source_dir/lib/l10n/zh_hans.json" \
    --keys="$source_dir/standins/service/fixtures/translations/en.json" \
    --keys="$source_dir/standins/service/fixtures/translations/zh_hans.json" \
    --icons="$source_dir/app/shell/style/material_icons.tsv" --asked-icons="$source_dir/tests/walk/icons.txt" \
    --open-faults="$source_dir/tests/walk/open_faults.txt" --allowed="$source_dir/tests/walk/allowed.txt" \
    --views="$source_dir/tests/walk/views.txt" --user="${seed_user:-regular}" \
    "$@" >"$run/walk.out" 2>"$report/walk-$name.log" || look_status=$?
  # What the tunnel was given: switched on and off again through the helper or the provider.
  if grep -q "^ok .*flow:connect/.*/connected " "$run/walk.out" 2>/dev/null; then
    python3 - "$mode" "$run" >>"$run/walk.out" <<'PY' || look_status=1
import json, sys
mode, run = sys.argv[1:]
check = "flow:connect/brello/en/%s/tunnel-given" % mode
try:
    if mode == "helper":
        state = json.load(open(run + "/helper/state.json"))
        calls = state["calls"]
        assert state["on"] is False, "the helper's tunnel is still on"
        assert any(c.startswith("iosOn:") for c in calls) and any(c.startswith("iosOff:") for c in calls), calls[-8:]
    else:
        state = json.load(open(run + "/provider-state.json"))
        assert "token" in json.dumps(state), "the provider got no token: %s" % json.dumps(state)[:300]
    print("ok      " + check)
except Exception as error:
    print("FAIL    %s  %s" % (check, error))
    sys.exit(1)
PY
  fi
  # The internet check went through a tunnel's local proxy and reached the run's stand-in.
  if [ "$name" = internet-check ] && grep -q "^ok .*flow:connect/.*/connected " "$run/walk.out" 2>/dev/null; then
    python3 - "$run" "$work/$name-service.log" >>"$run/walk.out" <<'PY' || look_status=1
import json, sys
run, log = sys.argv[1:]
check = "flow:connect/brello/en/helper/internet-check"
try:
    # Every run's helper shares the proxy's port: whichever took the probe forwarded it.
    state = json.load(open(run + "/helper/state.json"))
    assert state.get("useProxy") is True and state.get("proxyListening") is not None, "the tunnel was not on in proxy mode"
    assert "GET /generate_204" in open(log).read(), "no check request reached the stand-in"
    print("ok      " + check)
except Exception as error:
    print("FAIL    %s  %s" % (check, error))
    sys.exit(1)
PY
  fi
  echo "$look_status" >"$run/status"
}

# The looks walk side by side: most of a walk is waiting for pages to settle.
# The flows change the stand-in user's account: one look runs them, and a run of its own
# connects in packet-tunnel mode.
# VELMOR_WALK_RUNS names the runs to make, by default all of them (a benchmark makes one).
pids=()
for look in "${runs[@]}"; do
  case $look in
    brello) walk_look brello brello helper --flows "$@" & ;;
    zorvane) walk_look zorvane zorvane helper "$@" & ;;
    packet-tunnel) walk_look packet-tunnel brello packet-tunnel --flows-only "$@" & ;;
    # The look switched at run time, which only the administrators' panel of the About page does.
    look-trip) seed_user=administrator trip_look=zorvane walk_look look-trip brello helper --look-trip=zorvane "$@" & ;;
    # The offered update first (its prompt is up at start-up), then a purchase paid on the
    # pay page, then a purchase left pending while the user signs out.
    store)
      walk_look store brello helper --flow=update --flow=purchase --flow=signout-pending \
        --helper-state="$work/store/helper/state.json" --offered-update="$offered_update" "$@" &
      ;;
    # The account's flows, in the Zorvane look, whose home page holds the check-in card.
    account) walk_look account zorvane helper --flows-only=account "$@" & ;;
    # The pages a signed-out user meets (sign-in, code request, completion, user-name
    # recovery, the account menu and what it leads to), signed out by the account menu first.
    signed-out)
      walk_look signed-out brello helper --look=brello.signed-out --signed-out --only=login --only=code --only=register \
        --only=recoverUsername --only=accountMenu --only=account "$@" &
      ;;
    # The screens the odd data (odd_data.py) reaches, with the same checks: a checkout to its
    # payment methods and pending page, then the pages that show prices, names, points,
    # counters and the menu entry to no route.
    odd)
      walk_look odd brello helper --look=brello.odd --checkout --no-round-trip --only=home --only=store \
        --only=couponCenter --only=recoverUsername --only=accountMenu:menu_noSuchPage --only=share --only=refer \
        --only=myPlans --only=account "$@" &
      ;;
    # The 500 rows of points history in a run of their own: the window is slow for a while
    # after the history was shown.
    odd-history) walk_look odd-history brello helper --look=brello.odd --no-round-trip --only=shareHistory "$@" & ;;
    # The connect flow with the internet check on.
    internet-check) walk_look internet-check brello helper --flows-only "$@" & ;;
  esac
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

status=0
failed=()
for look in "${runs[@]}"; do
  run="$work/$look"
  cat "$run/walk.out" 2>/dev/null || true
  look_status=$(cat "$run/status" 2>/dev/null || echo 2)
  if [ "$look_status" -ne 0 ]; then
    status=1
    failed+=("$(sed -n 's/^FAIL *\([^ ]*\).*/\1/p' "$run/walk.out" 2>/dev/null | sort -u)")
    if [ "$look_status" -ne 1 ]; then
      echo "the walk of $look ended with status $look_status:"; tail -20 "$report/walk-$look.log"
      failed+=("walk/$look/ended-with-$look_status")
    fi
  fi
done

echo "report: $report"
if [ "$status" -ne 0 ]; then
  echo "failed checks:"
  printf '%s\n' "${failed[@]}" | sed '/^$/d; s/^/    /'
fi
exit "$status"
