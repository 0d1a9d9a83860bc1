#!/usr/bin/env bash
# orvane-thing-sim with two applications: each one's number in status,
# requests and disconnects addressed to one of them, events followed from
# now on and filtered by kind and application, and the console's address
# checked on the command line.
set -uo pipefail
. "$(dirname "$0")/sim_lib.sh" "$1"
SENSOR=$(on_target "$BUILD/examples/orvane-sample-sensor")

echo "# usage errors exit 2"
usage_cases=(
  "request --type get --uri /x --app x"
  "request --type get --uri /x --app 0"
  "request --type get --uri /x --app -1"
  "events --new"
  "events --kind nosuch"
  "events --app 1.5"
  "disconnect --app 0"
  "serve --http"
  "serve --http bogus"
  "serve --http 70000"
  "serve --http 127.0.0.1:"
  "serve --http example.org:8765"
  "serve --http ::1:8765"
)
for c in "${usage_cases[@]}"; do
  # shellcheck disable=SC2086
  rc=$(exit_of "$SIM" $c)
  if [ "$rc" = 2 ] && [ -s "$WORK/err" ]; then ok "usage error: '$c'"; else bad "usage error: '$c' (exit $rc)"; cat "$WORK/err"; fi
done

start_sim --uris /light/1/switch
start_app light
LIGHT_PID=$APP_PID
"$SENSOR" 60000 >"$WORK/sensor.out" 2>&1 &
SENSOR_PID=$!
STARTED+=("$SENSOR_PID")
"$SIM" wait set_cloud_reg_status_cb --count 2 >/dev/null || { bad "the samples did not register"; finish; }
app_of() { "$SIM" status | grep "\"pid\":$1," | sed -nE 's/.*"app":([0-9]+).*/\1/p'; }
light=$(app_of "$LIGHT_PID")
sensor=$(app_of "$SENSOR_PID")

echo "# status: a number for each application"
check "the two have different numbers" test -n "$light" -a -n "$sensor" -a "$light" != "$sensor"
line=$("$SIM" status | grep "\"app\":$sensor,")
# The program is the process's own argv[0]: under emulation, the emulator's.
program=orvane-sample-sensor
if emulated; then program=$(basename "${ORVANE_TARGET_EMULATOR[0]}"); fi
check "  each with its pid, uid, program and callbacks" \
  grep -qE "\"pid\":$SENSOR_PID,\"uid\":$(id -u),\"gid\":$(id -g),\"name\":\"$program\",\"request_cb\":\{[^}]*\},\"cloud_reg_status_cb\":\{" <<<"$line"
check "  and when it connected, in UTC" grep -qE '"connected_since":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"' <<<"$line"

"$SIM" events --follow --new --kind response --app "$light" >"$WORK/follow.out" 2>&1 &
FOLLOW_PID=$!
STARTED+=("$FOLLOW_PID")
"$SIM" events --follow --new >"$WORK/all.out" 2>&1 &
STARTED+=("$!")
# Both followers are in place once each has printed an answer to a request
# sent for that purpose.
for i in $(seq 100); do
  "$SIM" request --app "$light" --type get --uri /light/1/switch >/dev/null
  grep -q '"kind":"response"' "$WORK/follow.out" && grep -q '"kind":"response"' "$WORK/all.out" && break
  sleep 0.05
done
synced=$("$SIM" events --kind response | wc -l)

echo "# requests to one application by its number"
r1=$((synced + 1)) r2=$((synced + 2)) r3=$((synced + 3)) r4=$((synced + 4))
same "--app names the light" \
  '{"req_id":'$r1',"result":true,"uri":"/light/1/switch","payload":{"on":false}}' \
  "$("$SIM" request --app "$light" --type get --uri /light/1/switch)"
same "--app names the sensor" '{"req_id":'$r2',"result":true,"uri":"/sensor/1/period","payload":{"period_ms":60000}}' \
  "$("$SIM" request --app "$sensor" --type get --uri /sensor/1/period)"
latest=$("$SIM" events --kind set_request_cb | tail -n 1 | sed -nE 's/.*"app":([0-9]+).*/\1/p')
same "without --app the latest registration gets it" '"app":'"$latest"',' \
  "$("$SIM" request --type get --uri /sensor/1/period >/dev/null; "$SIM" wait response --count $r3 | grep -oE '"app":[0-9]+,')"
same "an application not connected: exit 4" 4 "$(exit_of "$SIM" request --app 99 --type get --uri /x)"
check "  naming it" grep -q "no application number 99 is connected" "$WORK/err"
"$SIM" request --app "$light" --type put --uri /light/1/switch --body '{"on":true}' >/dev/null

echo "# events: from now on, by kind and application"
check "--kind keeps one kind" bash -c '[ "$("$0" events --kind connect | grep -c "\"kind\":\"connect\"")" = 2 ] &&
  [ "$("$0" events --kind connect | wc -l)" = 2 ]' "$SIM"
check "--app keeps one application" bash -c '! "$0" events --app "$1" | grep -v "\"app\":$1,"' "$SIM" "$sensor"
said "$WORK/all.out" '"req_id":'$r4',' || bad "the unfiltered follower did not see the last response"
stop "$SIM_PID" >/dev/null
wait "$FOLLOW_PID" 2>/dev/null
same "--follow --new --kind response --app: the light's responses since it started, only" \
  "$r1 $([ "$latest" = "$light" ] && echo "$r3 ")$r4" "$(sed -nE 's/.*"req_id":([0-9]+).*/\1/p' "$WORK/follow.out" | awk -v s="$synced" '$1 > s' | xargs)"
check "  all of kind response from the light" bash -c '! grep -v "\"kind\":\"response\",\"app\":$1," "$0"' "$WORK/follow.out" "$light"
check "--new leaves out what came before" bash -c '! grep -q "\"kind\":\"connect\"" "$0"' "$WORK/all.out"
wait "$LIGHT_PID" "$SENSOR_PID" 2>/dev/null

echo "# disconnect one application"
start_sim
start_app light2
LIGHT_PID=$APP_PID
"$SENSOR" 60000 >"$WORK/sensor2.out" 2>&1 &
SENSOR_PID=$!
STARTED+=("$SENSOR_PID")
"$SIM" wait set_cloud_reg_status_cb --count 2 >/dev/null
sensor=$(app_of "$SENSOR_PID")
same "disconnect --app hangs up that one" '{"disconnected":1}' "$("$SIM" disconnect --app "$sensor")"
rc=0; wait "$SENSOR_PID" || rc=$?
same "  the sensor loses its connection" 1 "$rc"
"$SIM" wait disconnect >/dev/null
same "  the light stays" "$LIGHT_PID" "$("$SIM" status | sed -nE 's/.*"kind":"app".*"pid":([0-9]+).*/\1/p')"
same "  again: exit 4, it is not connected" 4 "$(exit_of "$SIM" disconnect --app "$sensor")"
check "  naming it" grep -q "no application number $sensor is connected" "$WORK/err"

echo "# an application without a request callback"
QUIET=$(on_target "$BUILD/tests/status_only_client")
"$QUIET" >"$WORK/quiet.out" 2>&1 &
QUIET_PID=$!
STARTED+=("$QUIET_PID")
said "$WORK/quiet.out" ready || bad "the client without a request callback did not start"
quiet=$(app_of "$QUIET_PID")
same "a request to it: exit 4" 4 "$(exit_of "$SIM" request --app "$quiet" --type get --uri /x)"
check "  naming it and its pid" grep -q "application $quiet (pid $QUIET_PID) has not registered a request callback" "$WORK/err"
same "  status shows it has none" '"request_cb":null' "$("$SIM" status | grep "\"app\":$quiet," | grep -o '"request_cb":null')"
same "  the registration status still reaches it" "registered: true" \
  "$("$SIM" registration true >/dev/null; said "$WORK/quiet.out" "registered: true" && echo "registered: true")"

if "$SIM" serve --help | grep -q "not in this build"; then
  echo "skip - the console (this simulator was built without libsoup 3)"
  same "--http says it is not in this build: exit 2" 2 "$(exit_of "$SIM" serve --http 0 --runtime-dir "$WORK/other")"
else
  echo "# the console's address"
  port=$(sed -nE 's/.*"console":"http:\/\/127\.0\.0\.1:([0-9]+)\/.*/\1/p' "$WORK/sim.out")
  check "serve without --http serves no console" test -z "$port"
  mkdir -p "$WORK/a" "$WORK/b"
  RPC_PORT_RUNTIME_DIR=$WORK/a "$SIM" serve --http 127.0.0.1:0 >"$WORK/a.out" 2>"$WORK/a.err" &
  STARTED+=("$!")
  said "$WORK/a.out" '"kind":"ready"'
  url=$(sed -nE 's/.*"console":"([^"]+)".*/\1/p' "$WORK/a.out")
  check "the ready line has the console's URL with a 128-bit token" grep -qE '^http://127\.0\.0\.1:[0-9]+/\?token=[0-9a-f]{32}$' <<<"$url"
  check "  and the same URL is said in words" grep -qF "the console is at $url" "$WORK/a.err"
  port=$(sed -nE 's/.*:([0-9]+)\/.*/\1/p' <<<"$url")
  same "a token given in the environment that is too short: exit 2" 2 \
    "$(ORVANE_THING_SIM_TOKEN=abc RPC_PORT_RUNTIME_DIR=$WORK/b exit_of "$SIM" serve --http 0 --packages-dir "$WORK/b")"
  check "  saying what a token is" grep -q "ORVANE_THING_SIM_TOKEN is at least 32 characters" "$WORK/err"
  same "a port already taken: exit 1" 1 \
    "$(RPC_PORT_RUNTIME_DIR=$WORK/b exit_of "$SIM" serve --http "127.0.0.1:$port" --packages-dir "$WORK/b")"
  check "  saying so" grep -q "cannot serve the console on 127.0.0.1:$port" "$WORK/err"
fi
finish
