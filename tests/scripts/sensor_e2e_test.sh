#!/usr/bin/env bash
# The sample sensor against orvane-thing-sim: its collection with a link per
# resource, read-only resources, a write of its period, and the notifications
# its timer sends, in order and with the made-up readings.
set -uo pipefail
. "$(dirname "$0")/sim_lib.sh" "$1"
SENSOR=$(on_target "$BUILD/examples/orvane-sample-sensor")

same "a period out of range is a usage error" 2 "$(exit_of "$SENSOR" 5)"
same "without a service it exits 1, saying why" "1|sensor: cannot connect to the thing service: not supported (thing service not installed)" \
  "$(exit_of "$SENSOR")|$(grep -v '^[EWID]/' "$WORK/err")"

start_sim
"$SENSOR" 150 >"$WORK/sensor.out" 2>"$WORK/sensor.err" &
SENSOR_PID=$!
STARTED+=("$SENSOR_PID")
"$SIM" wait set_request_cb >/dev/null || { bad "the sensor did not register"; cat "$WORK/sensor.err"; finish; }

echo "# notifications on the timer"
# The readings: the temperature every period from 21.5 in half degrees, the
# humidity every other period from 50.
same "first temperature notification" '"uri":"/sensor/1/temperature","payload":{"temperature":22,"unit":"C"}' \
  "$("$SIM" wait notify --count 1 | grep -oE '"uri":"[^"]*","payload":\{[^}]*\}')"
same "first humidity notification, after the second reading" '"uri":"/sensor/1/humidity","payload":{"humidity":51}' \
  "$("$SIM" wait notify --count 3 | grep -oE '"uri":"[^"]*","payload":\{[^}]*\}')"

echo "# requests"
# type | uri | body | expected answer, without the request id
cases=(
  'get|/sensor/1/period|{}|"result":true,"uri":"/sensor/1/period","payload":{"period_ms":150}'
  'put|/sensor/1/temperature|{"temperature":0}|"result":false,"uri":"/sensor/1/temperature","payload":{"temperature":'
  'put|/sensor/1/period|{"period_ms":5}|"result":false,"uri":"/sensor/1/period","payload":{"period_ms":150}'
  'put|/sensor/1/period|{"period_ms":100000}|"result":true,"uri":"/sensor/1/period","payload":{"period_ms":100000}'
  'get|/sensor/2|{}|"result":false,"uri":"/sensor/2","payload":{}'
)
for c in "${cases[@]}"; do
  IFS='|' read -r type uri body expected <<<"$c"
  check "$type $uri $body" grep -qF -- "$expected" <<<"$("$SIM" request --type "$type" --uri "$uri" --body "$body")"
done
check "the period's change is notified" bash -c '"$0" events | grep -qF "\"kind\":\"notify\",\"app\":$1,\"uri\":\"/sensor/1/period\",\"payload\":{\"period_ms\":100000}"' \
  "$SIM" "$("$SIM" status | sed -nE 's/.*"kind":"app","app":([0-9]+).*/\1/p')"
collection=$("$SIM" request --type get --uri /sensor/1)
check "the collection has its name" grep -qF '"payload":{"name":"sensor 1","links":{' <<<"$collection"
for uri in /sensor/1/temperature /sensor/1/humidity /sensor/1/period; do
  check "  and a link to $uri" grep -qF "\"$uri\":{" <<<"$collection"
done
notified=$("$SIM" events | grep -c '"kind":"notify"')
sleep 0.5
same "after the period went to 100 s, the timer is quiet" "$notified" "$("$SIM" events | grep -c '"kind":"notify"')"

rc=0; stop "$SENSOR_PID" || rc=$?
same "the sensor exits 0 on SIGTERM" 0 "$rc"
finish
