#!/usr/bin/env bash
# connect_e2e.sh <bin folder> <packet-tunnel|helper> [internet-check]
#
# Lays out a bundle of the client (in packet-tunnel mode with the stand-in provider as
# PlugIns/PacketTunnel.appex; in helper mode without it, the stand-in privileged helper put
# in place by a stand-in installer on first use), starts the stand-in service with its nodes
# on ports the system picks, seeds a fresh profile with a returning user and one of those
# nodes, then starts the client under xvfb-run; closes what the overlay shows over the home
# page (the launch ad, the home page's tour) by clicks on the close controls the view probe
# reports, clicks the connect button at the centre the probe reports, waits for "connected",
# checks what the provider and the tunnel core were given and the analytics events, closes
# the ads a connect shows, clicks again and waits for "disconnected", and looks for secrets
# in the logs. Prints the click-to-connected time as
# the client's probe saw it and as this harness did.
# In helper mode the service's configuration carries a rule set of 1 MiB, which reaches the
# helper, and once connected the helper is killed and started again 200 ms later, as its
# service manager would: the tunnel must be on again in the new helper's own record.
# With internet-check (helper mode) the configuration turns the internet check on, with the
# stand-in's own test host and "disconnect" on failure: the check's probe must go through the
# tunnel's local proxy (the helper's own, or another run's on the shared port) to the stand-in,
# which logs it, and the client must
# stay connected, verified.
set -euo pipefail
bin=$(cd "$1" && pwd)
mode=$2
check=${3:-}
case "$check" in
  ""|internet-check) ;;
  *) echo "usage: connect_e2e.sh <bin folder> <packet-tunnel|helper> [internet-check]"; exit 2 ;;
esac
case "$mode" in
  packet-tunnel|helper) ;;
  *) echo "usage: connect_e2e.sh <bin folder> <packet-tunnel|helper>"; exit 2 ;;
esac

for tool in xvfb-run xdotool python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
service_pid=""
client_pid=""
cleanup() {
  # The client first: xvfb-run then ends and takes its display with it.
  if [ -s "$work/client.pid" ]; then
    local pid
    pid=$(cat "$work/client.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  [ -n "$client_pid" ] && wait "$client_pid" 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  [ -n "$service_pid" ] && wait "$service_pid" 2>/dev/null || true
  [ -s "$work/helper/helper.pid" ] && kill "$(cat "$work/helper/helper.pid")" 2>/dev/null || true
  wait 2>/dev/null || true
  # VELMOR_E2E_KEEP keeps the folder (bundle, profile, logs) to look at.
  if [ -n "${VELMOR_E2E_KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# --- the bundle
bundle="$work/bundle"
mkdir -p "$bundle"
cp -a "$bin/VelmorVPN" "$bin/libApp.so" "$bin/libvelmor-engine.so" "$bin/Info.json" "$bundle/"
cp -a "$bin/Resources" "$bin/Frameworks" "$bundle/"
if [ "$mode" = packet-tunnel ]; then
  mkdir -p "$bundle/PlugIns/PacketTunnel.appex"
  ln -s "$bin/standins/packet-tunnel-provider" "$bundle/PlugIns/PacketTunnel.appex/packet-tunnel-provider"
fi

# --- a fresh profile of a returning user; files only (no desktop keyring)
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
export VELMOR_INSTANCE_NAME="velmor-e2e-$$"

# --- the stand-in service and its nodes, on ports the system picks (a demo or another run
# on the machine has its own); in helper mode its configuration carries a rule set of 1 MiB
fixtures=()
if [ "$mode" = helper ]; then
  mkdir -p "$work/fixtures"
  python3 - "$(dirname "$0")/../../standins/service/fixtures/configuration.json" "$work/fixtures/configuration.json" "$check" <<'PY'
import json, sys
configuration = json.load(open(sys.argv[1]))
pattern = "(^|\\.)example-%06d\\.com$|"
rules = "".join(pattern % i for i in range((1 << 20) // len(pattern % 0) + 1))
configuration["config"]["split_tunnel_rules"] = rules[: 1 << 20]
if sys.argv[3] == "internet-check":
    configuration["config"]["internet_test_status"] = json.dumps(
        {"status": "true", "domains": ["{{service}}/generate_204"], "on_fail_action": "disconnect"})
json.dump(configuration, open(sys.argv[2], "w"))
PY
  fixtures=(--fixtures "$work/fixtures")
fi
mkfifo "$work/service.out"
"$bin/velmor-service" --listen 0 --tls-dir "$work/tls" --nodes --write-nodes "$work/nodes.json" "${fixtures[@]}" \
  >"$work/service.out" 2>"$work/service.log" &
service_pid=$!
exec 3<"$work/service.out"
if ! IFS= read -r -t 20 ready <&3; then
  echo "the stand-in service did not start"; cat "$work/service.log"; exit 1
fi
# The client's hosts are the service's one port; the seeded node is one of its node list.
python3 - "$ready" "$work/settings.json" <<'PY'
import json, sys
ready = json.loads(sys.argv[1])
url = ready["urls"][0]
settings = {"hosts": {"built_in": [url], "channels": {"seo": [url]}, "pages": [url + "/pages/code-file-1"],
                      "extra_root_certificate": open(ready["ca"]).read()}}
json.dump(settings, open(sys.argv[2], "w"))
PY
# The top-sites page that opens after a connection would cover the button: the seeded user
# chose not to see it.
"$bin/velmor-profile-seed" --user=regular --nodes="$work/nodes.json" --no-sites-on-connect

# --- the client
probe="$work/probe.json"
state="$work/provider-state.json"
journal="$work/core-journal.jsonl"
export VELMOR_CONFIG="$work/settings.json" VELMOR_VIEW_PROBE="$probe"
export VELMOR_PROVIDER_STATE="$state" VELMOR_CORE_JOURNAL="$journal"

# --- helper mode: no helper is installed yet; on first use the client runs the installer
# through the privilege tool. Here both are stand-ins: the tool runs the installer as this
# user, and the installer starts the stand-in helper on a socket of this user's (as the
# service unit would) and then puts the helper file in place.
helper_state="$work/helper"
if [ "$mode" = helper ]; then
  mkdir -p "$helper_state/installed" "$work/tools"
  chmod 700 "$helper_state"
  cat >"$work/tools/pkexec" <<'SH'
#!/bin/sh
exec "$@"
SH
  # Starts the helper and returns once it listens, as its service manager does.
  cat >"$helper_state/start-helper" <<SH
#!/bin/sh
rm -f "$helper_state/ready"
"$bin/standins/helper/com.brellonet.app.helper" --runner "$bundle/VelmorVPN" --allow-uid "$(id -u)" \\
  --socket "$helper_state/helper.sock" --state "$helper_state/state.json" \\
  --updates "$XDG_DATA_HOME/Velmor/VelmorVPN/updates" \\
  >"$helper_state/ready" 2>>"$helper_state/helper.log" </dev/null &
echo \$! >"$helper_state/helper.pid"
for _ in \$(seq 150); do grep -qx ready "$helper_state/ready" 2>/dev/null && break; sleep 0.1; done
grep -qx ready "$helper_state/ready" || { echo "the helper did not start" >&2; exit 1; }
SH
  cat >"$helper_state/install-helper" <<SH
#!/bin/sh
[ -f "$helper_state/installed/com.brellonet.app.helper" ] && exit 0
"$helper_state/start-helper" || exit 1
cp "$bin/standins/helper/com.brellonet.app.helper" "$helper_state/installed/"
SH
  chmod 700 "$work/tools/pkexec" "$helper_state/start-helper" "$helper_state/install-helper"
  python3 - "$work/runner.json" "$helper_state" "$(id -u)" <<'PY'
import json, sys
path, helper_state, uid = sys.argv[1:]
json.dump({"installedPath": helper_state + "/installed/com.brellonet.app.helper",
           "socket": helper_state + "/helper.sock", "owner": int(uid),
           "installer": helper_state + "/install-helper"}, open(path, "w"))
PY
  export VELMOR_RUNNER_CONFIG="$work/runner.json" PATH="$work/tools:$PATH"
fi
echo '{}' >"$work/provider-script.json"
export VELMOR_PROVIDER_SCRIPT="$work/provider-script.json"
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  "$0" >"$1/client.log" 2>&1 &
  client=$!
  echo "$client" >"$1/client.pid"
  wait "$client"
' "$bundle/VelmorVPN" "$work" &
client_pid=$!

# One field of the probe, read by the shell itself: the probe is one line of compact JSON
# with flat fields and the button's centre, and it is read many times a second.
probe_field() {
  local text="" pattern
  [ -f "$probe" ] && { IFS= read -r text <"$probe" || true; }
  case "$1" in
    buttonCentre.x|buttonCentre.y) pattern="\"buttonCentre\":\\{[^}]*\"${1#buttonCentre.}\":(-?[0-9.eE+-]+)" ;;
    *) pattern="\"$1\":(\"([^\"]*)\"|[^,}]*)" ;;
  esac
  [[ $text =~ $pattern ]] || return 0
  if [ -n "${BASH_REMATCH[2]:-}" ] || [[ ${BASH_REMATCH[1]} == '""' ]]; then
    printf '%s\n' "${BASH_REMATCH[2]:-}"
  else
    printf '%s\n' "${BASH_REMATCH[1]}"
  fi
}
wait_for_word() {
  local word=$1 bound=$2 waited=0
  while [ "$(probe_field statusWord)" != "$word" ]; do
    sleep 0.1
    waited=$((waited + 1))
    if [ "$waited" -ge $((bound * 10)) ]; then
      echo "no \"$word\" within $bound s (probe: $(cat "$probe" 2>/dev/null))"
      tail -40 "$work/client.log" || true
      return 1
    fi
  done
}
display_of_client() {
  local pid
  pid=$(cat "$work/client.pid")
  tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^DISPLAY=//p'
}
window=""
# Clicks the window at the point x y of its own coordinates.
click_at() {
  local px py X Y WINDOW SCREEN
  export DISPLAY XAUTHORITY
  [ -n "$window" ] || window=$(xdotool search --sync --onlyvisible --pid "$(cat "$work/client.pid")" | tail -1)
  # Screen coordinates of the point: the window's position plus the point in it.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  px=$((X + ${1%.*}))
  py=$((Y + ${2%.*}))
  # No --sync: it waits for the pointer to move, which it never does when it is already
  # there (the second click). The pointer's place is read back instead.
  xdotool mousemove "$px" "$py"
  for _ in $(seq 50); do
    eval "$(xdotool getmouselocation --shell)"
    [ "$X" = "$px" ] && [ "$Y" = "$py" ] && break
    sleep 0.02
  done
  [ -n "${VELMOR_E2E_KEEP:-}" ] && xwd -root -silent >"$work/before-click-$3.xwd" 2>/dev/null || true
  xdotool click 1
}
click_button() {
  local x y tries=0
  x=$(probe_field buttonCentre.x)
  while [ -z "$x" ] && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
    x=$(probe_field buttonCentre.x)
  done
  y=$(probe_field buttonCentre.y)
  [ -n "$x" ] && [ -n "$y" ] || { echo "the probe names no button centre"; return 1; }
  click_at "$x" "$y" button
}
# The overlay's top entry as the probe tells it: "none", "wait <kind>" while a click on its
# close control does not close it yet (an ad's display time), else "<kind> <entry> <x> <y>".
top_overlay() {
  python3 - "$probe" <<'PY'
import json, sys
try:
    overlays = json.load(open(sys.argv[1])).get("overlays", [])
except (OSError, ValueError):
    overlays = []
if not overlays:
    print("none")
else:
    top = overlays[-1]
    if top["closeReady"]:
        print(top["kind"], top["entry"], int(top["close"]["x"]), int(top["close"]["y"]))
    else:
        print("wait", top["kind"])
PY
}
# Closes what the overlay shows over the home page (the launch ad, its tour, an ad after a
# connect), top entry first, by a click on each one's close control once it closes, as a
# user does. Names each entry it closed.
close_overlays() {
  local kind entry x y waited=0 last="" clicked=0
  while :; do
    read -r kind entry x y <<<"$(top_overlay)"
    [ -n "$kind" ] && [ "$kind" != none ] || return 0
    # One click per entry, again when it still shows a second later.
    if [ "$kind" != wait ] && { [ "$entry" != "$last" ] || [ $((waited - clicked)) -ge 10 ]; }; then
      click_at "$x" "$y" "$kind-$entry"
      echo "  clicked the close control of the $kind over the home page ($mode)"
      last=$entry
      clicked=$waited
    fi
    sleep 0.1
    waited=$((waited + 1))
    if [ "$waited" -ge 300 ]; then
      echo "the overlay still shows after 30 s (probe: $(cat "$probe" 2>/dev/null))"
      tail -40 "$work/client.log" || true
      return 1
    fi
  done
}

wait_for_word disconnected 40
for _ in $(seq 50); do [ -s "$work/client.pid" ] && break; sleep 0.1; done
DISPLAY=$(display_of_client)
XAUTHORITY=$(tr '\0' '\n' <"/proc/$(cat "$work/client.pid")/environ" | sed -n 's/^XAUTHORITY=//p')

# The start-up page may still cover the home page, and the launch ad and the home page's
# tour lie over the button (the launch ad waits for its picture and may come later): close
# them and click until the flow starts.
started=$(date +%s%N)
for _ in $(seq 20); do
  close_overlays
  started=$(date +%s%N)
  click_button
  for _ in $(seq 20); do
    [ "$(probe_field statusWord)" != disconnected ] && break 2
    sleep 0.1
  done
done
wait_for_word connected 30
connected=$(date +%s%N)
# The client's own view: from the click it took to the word "connected".
client_ms=$(( $(probe_field statusSinceMs) - $(probe_field clickedAtMs) ))
echo "click to connected ($mode): client $client_ms ms, harness $(( (connected - started) / 1000000 )) ms"
# Where the client's part went, step by step.
python3 - "$probe" "$mode" <<'PY'
import json, sys
waits = json.load(open(sys.argv[1])).get("connectWaits", [])
steps = ", ".join(w["step"] + " " + str(w["ms"]) + " ms" for w in waits)
print("  waits (" + sys.argv[2] + "): " + (steps or "none recorded"))
PY

# --- what the tunnel was given
if [ "$mode" = helper ]; then
  [ -f "$helper_state/installed/com.brellonet.app.helper" ] || { echo "the helper was not installed"; exit 1; }
  # The helper got the session's settings before "on", and holds the tunnel on.
  python3 - "$helper_state/state.json" "$XDG_DATA_HOME/Velmor/VelmorVPN/analytics.jsonl" <<'PY'
import json, sys
events = [json.loads(line).get("name") for line in open(sys.argv[2]) if line.strip()]
for name in ("connection_click", "connection_on"):
    assert name in events, "no " + name + " in " + str(events)
state = json.load(open(sys.argv[1]))
calls = state["calls"]
assert state["on"] is True, state
for name in ("setToken:", "setHive:", "setForce:", "setRule:", "iosOn:"):
    assert any(call.startswith(name) for call in calls), "the helper got no " + name + ": " + str(calls)
first_on = next(i for i, call in enumerate(calls) if call.startswith("iosOn:"))
for name in ("setToken:", "setHive:"):
    assert any(call.startswith(name) for call in calls[:first_on]), name + " came after on: " + str(calls)
assert len(state.get("rules", "")) == 1 << 20, "the helper got no 1 MiB rule set: %d" % len(state.get("rules", ""))
PY
  # With the internet check on, the check went through the tunnel's local proxy to the
  # stand-in's test host and verified the tunnel: still connected, level 1. (Every run's helper
  # shares the proxy's port, so the one that forwarded it may be another run's.)
  if [ "$check" = internet-check ]; then
    verified=
    for _ in $(seq 100); do
      [ "$(probe_field connectedLevel)" = 1 ] && verified=1 && break
      sleep 0.1
    done
    [ -n "$verified" ] || { echo "the internet check did not verify the tunnel (probe: $(cat "$probe"))"; exit 1; }
    python3 - "$helper_state/state.json" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
assert state.get("proxyListening") is True, "the helper's local proxy does not listen: %s" % state.get("proxyListening")
PY
    grep -q "GET /generate_204" "$work/service.log" || { echo "no check request reached the stand-in"; exit 1; }
    [ "$(probe_field statusWord)" = connected ] || { echo "the check switched the tunnel off"; exit 1; }
    echo "internet check: verified through the tunnel's local proxy"
  fi
  # The helper dies and its service manager starts it again 200 ms later: the client gets
  # the session back to the new helper and switches the tunnel on again.
  old_helper=$(cat "$helper_state/helper.pid")
  kill -9 "$old_helper"
  sleep 0.2
  "$helper_state/start-helper"
  new_helper=$(cat "$helper_state/helper.pid")
  restored=
  for _ in $(seq 200); do
    if python3 - "$helper_state/state.json" "$new_helper" <<'PY' 2>/dev/null
import json, sys
state = json.load(open(sys.argv[1]))
assert state["pid"] == int(sys.argv[2]) and state["on"] is True and len(state.get("rules", "")) == 1 << 20
PY
    then restored=1; break; fi
    sleep 0.1
  done
  [ -n "$restored" ] || { echo "the restarted helper's tunnel is not on: $(head -c 600 "$helper_state/state.json")"; tail -20 "$work/client.log"; exit 1; }
  [ "$(probe_field statusWord)" = connected ] || { echo "the client no longer says connected"; exit 1; }
  echo "helper restarted: the tunnel is on again"
fi
[ "$mode" = helper ] || python3 - "$state" "$journal" "$XDG_DATA_HOME/Velmor/VelmorVPN/analytics.jsonl" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
text = json.dumps(state)
for key in ("token", "hive", "ip", "port"):
    assert key in text, "the provider got no " + key + ": " + text
journal = [json.loads(line) for line in open(sys.argv[2]) if line.strip()]
assert any(entry.get("call") == "TunnelInit" or "init" in json.dumps(entry).lower() for entry in journal), journal
events = [json.loads(line).get("name") for line in open(sys.argv[3]) if line.strip()]
for name in ("connection_click", "connection_on"):
    assert name in events, "no " + name + " in " + str(events)
PY

# The ads a connect shows lie over the button too.
close_overlays
click_button
wait_for_word disconnected 30
[ "$(probe_field tunneled)" = "false" ] || { echo "the tunnel is still up"; exit 1; }
if [ "$mode" = helper ]; then
  python3 - "$helper_state/state.json" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
assert state["on"] is False and any(call.startswith("iosOff:") for call in state["calls"]), state
PY
fi

# --- no secret in the logs
for secret in standin-regular-token regular-pass-1; do
  for log in "$XDG_DATA_HOME/Velmor/VelmorVPN/logs.txt" "$XDG_DATA_HOME/Velmor/VelmorVPN/analytics.jsonl" \
             "$work/service.log" "$work/client.log"; do
    if [ -f "$log" ] && grep -q "$secret" "$log"; then
      echo "a secret reached $log"; exit 1
    fi
  done
done
echo "e2e $mode${check:+ ($check)}: connected and disconnected"
