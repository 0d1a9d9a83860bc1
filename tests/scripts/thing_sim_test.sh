#!/usr/bin/env bash
# orvane-thing-sim on its own and with the sample application as its client:
# the command line (help, version, usage errors), every subcommand, timeouts,
# bodies up to the frame limit, forced failures, update-ready and rejecting
# modes, the control socket's protection and a clean stop.
set -uo pipefail
. "$(dirname "$0")/sim_lib.sh" "$1"

echo "# help and version"
same "--version prints the project's version" "orvane-thing-sim $(sed -nE 's/^project\(orvane-resource VERSION ([0-9.]+).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")" \
  "$("$SIM" --version)"
same "--version after a subcommand too" "$("$SIM" --version)" "$("$SIM" wait notify --version)"
# subcommand | a line its help must hold
help_cases=(
  "serve|--packages-dir=DIR"
  "serve|--update-ready .*default: no"
  "request|--body-file=FILE .*- for standard input"
  "request|--timeout=SECONDS .*default: 5"
  "wait|--count=N .*default: 1"
  "wait|--text .*_text"
  "uris|--clear"
  "fail|Example: orvane-thing-sim fail get_uris -13"
  "status|--runtime-dir=DIR"
)
for c in "${help_cases[@]}"; do
  IFS='|' read -r sub line <<<"$c"
  rc=$(exit_of "$SIM" "$sub" --help)
  if [ "$rc" = 0 ] && grep -q "^Usage:" "$WORK/out" && grep -q "orvane-thing-sim $sub " "$WORK/out" &&
     grep -qE -- "$line" "$WORK/out"; then
    ok "$sub --help shows: $line"
  else
    bad "$sub --help shows: $line (exit $rc)"; cat "$WORK/out"
  fi
done
check "each subcommand's help holds only its own options" \
  bash -c '! "$0" wait --help | grep -q -- --body-file && ! "$0" request --help | grep -q -- --count' "$SIM"
same "help SUB is SUB --help" "$("$SIM" events --help)" "$("$SIM" help events)"
check "the program's help lists the subcommands and the exit codes" \
  bash -c '"$0" --help | grep -q "fail METHOD CODE" && "$0" --help | grep -q "3 no simulator running"' "$SIM"

echo "# usage errors exit 2 with a message in words, before any simulator is needed"
usage_cases=(
  ""
  "bogus"
  "--bogus status"
  "request --uri /x"
  "request --type patch --uri /x"
  "request --type get --raw-type 1 --uri /x"
  "request --type get"
  "request --type get --uri /x --body {bad"
  "request --type get --uri /x --body {} --raw-body x"
  "request --type get --uri /x --body {} --body-file -"
  "request --type get --uri /x --body-file /nonexistent/body.json"
  "request --type get --uri /x --timeout soon"
  "request --raw-type 99999999999 --uri /x"
  "registration maybe"
  "registration"
  "update-ready yes"
  "uris"
  "uris --clear /a"
  "fail nosuch 1"
  "fail is_update_ready 1"
  "fail send_response abc"
  "fail send_response"
  "events --bogus"
  "request --type get --uri /x --body {}{}"
  "wait nosuchkind"
  "wait notify --count 0"
  "wait notify --count -3"
  "status extra"
  "serve --uris"
)
for c in "${usage_cases[@]}"; do
  # shellcheck disable=SC2086
  rc=$(exit_of "$SIM" $c)
  if [ "$rc" = 2 ] && [ -s "$WORK/err" ] && ! grep -qE '\(error -?[0-9]+\)' "$WORK/err"; then
    ok "usage error: '$c'"
  else
    bad "usage error: '$c' (exit $rc)"; cat "$WORK/err"
  fi
done
printf '{"a":' >"$WORK/broken.json"
same "a --body-file that is not JSON is refused" 2 \
  "$(exit_of "$SIM" request --type put --uri /x --body-file "$WORK/broken.json")"
check "  and says which option" grep -q -- "--body-file is not JSON" "$WORK/err"
head -c $((4 * 1024 * 1024 + 1)) /dev/zero | tr '\0' x >"$WORK/too-big.txt"
same "a body over 4 MiB is refused before it goes anywhere" 2 \
  "$(exit_of "$SIM" request --type put --uri /x --raw-body-file "$WORK/too-big.txt")"
check "  and says the limit" grep -q "more than 4 MiB" "$WORK/err"

echo "# without a running simulator: exit 3"
same "status without a simulator exits 3" 3 "$(exit_of "$SIM" status)"
check "  and says why" grep -q "no simulator is running" "$WORK/err"
same "global options before the subcommand are taken" 3 \
  "$(exit_of "$SIM" --runtime-dir "$WORK/elsewhere" --app-id other.id status)"
check "  (the socket looked for is theirs)" grep -q "$WORK/elsewhere/other.id.thing-sim.ctl" "$WORK/err"

echo "# a simulator without applications"
start_sim --uris /a,/b
ctl=$(ls "$RPC_PORT_RUNTIME_DIR"/*.ctl)
same "control socket is private" 600 "$(stat -c %a "$ctl")"
check "package manifest written" test -f "$PACKAGE_INFO_DIR/org.orvane.thing-service.xml"
check "ready line names both sockets" grep -q '"kind":"ready".*"socket":.*"control":' "$WORK/sim.out"
same "status shows the settings" \
  '{"kind":"service","socket":"'"$(ls "$RPC_PORT_RUNTIME_DIR"/*.sock)"'","update_ready":false,"reject":false,"uris":["/a","/b"],"fail":{}}' \
  "$("$SIM" status)"
start=$(date +%s%N)
same "request without an application exits 4 (nothing to act on)" 4 "$(exit_of "$SIM" request --type get --uri /x --timeout 10)"
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
check "  at once, not after the timeout (${elapsed_ms} ms)" test "$elapsed_ms" -lt 10000
check "  and says why" grep -q "no application" "$WORK/err"
same "registration without an application exits 4" 4 "$(exit_of "$SIM" registration true)"
same "disconnect without an application exits 4" 4 "$(exit_of "$SIM" disconnect)"
same "wait for an event that does not come exits 1" 1 "$(exit_of "$SIM" wait notify --timeout 0.3)"
check "  and says what it waited for" grep -q "no event of kind notify within 0.3 s" "$WORK/err"

echo "# settings"
same "uris --clear empties the list" '{"uris":[]}' "$("$SIM" uris --clear)"
same "uris replaces the list" '{"uris":["/light/1/switch","/light/1/brightness"]}' \
  "$("$SIM" uris /light/1/switch /light/1/brightness)"
same "fail sets a forced result" '{"fail":"send_notify","code":-13}' "$("$SIM" fail notify -13)"
same "  with the global options after it" '{"fail":"send_notify","code":-13}' \
  "$("$SIM" fail notify -13 --runtime-dir "$RPC_PORT_RUNTIME_DIR")"
same "fail 0 clears it" '{"fail":"send_notify","code":0}' "$("$SIM" fail send_notify 0)"
check "status shows no forced result" bash -c '"$0" status | grep -q "\"fail\":{}"' "$SIM"
same "update-ready on" '{"update_ready":true}' "$("$SIM" update-ready on)"
same "update-ready off" '{"update_ready":false}' "$("$SIM" update-ready off)"

echo "# with the sample application connected"
"$SIM" events --follow >"$WORK/follow.out" 2>&1 &
FOLLOW_PID=$!
STARTED+=("$FOLLOW_PID")
start_app
same "wait sees the registration of the status delegate" \
  '{"seq":4,"kind":"set_cloud_reg_status_cb","app":1,"delegate":{"id":2,"sequence":1,"one_shot":false},"reply":0}' \
  "$("$SIM" wait set_cloud_reg_status_cb --timeout 5 | untimed | sed -E 's/"app":[0-9]+/"app":1/')"
app_line=$("$SIM" status | grep '"kind":"app"')
check "status lists the application with its credentials" \
  grep -q "\"pid\":$APP_PID,\"uid\":$(id -u),\"gid\":$(id -g)," <<<"$app_line"
check "  and both delegates" \
  grep -q '"request_cb":{"id":1,"sequence":1,"one_shot":false},"cloud_reg_status_cb":{"id":2,"sequence":1,"one_shot":false}' <<<"$app_line"
same "request answers with the application's response" \
  '{"req_id":1,"result":true,"uri":"/light/1/switch","payload":{"on":false}}' \
  "$("$SIM" request --type get --uri /light/1/switch)"
same "a body that is not JSON goes out with --raw-body" \
  '{"req_id":2,"result":false,"uri":"/light/1/switch","payload":{"on":false}}' \
  "$("$SIM" request --type put --uri /light/1/switch --raw-body 'not json')"
start=$(date +%s%N)
same "a request the application drops (type 7) exits 1" 1 \
  "$(exit_of "$SIM" request --raw-type 7 --uri /light/1/switch --timeout 1)"
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
check "  after the timeout (${elapsed_ms} ms)" test "$elapsed_ms" -ge 950
check "  and says so" grep -q "no response to request 3 within 1 s" "$WORK/err"
same "registration reaches the status delegate" '{"status":true,"apps":[1]}' \
  "$("$SIM" registration true | sed -E 's/"apps":\[[0-9]+\]/"apps":[1]/')"
check "  and the application lists the URIs" bash -c '"$0" wait get_uris | grep -q "\"uris\":\[\"/light/1/switch\",\"/light/1/brightness\"\],\"reply\":0"' "$SIM"

echo "# two applications: requests go to the latest registration, status to both"
first_app=$("$SIM" status | sed -nE 's/.*"kind":"app","app":([0-9]+).*/\1/p')
FIRST_PID=$APP_PID
start_app second
"$SIM" wait set_cloud_reg_status_cb --count 2 >/dev/null
second_app=$("$SIM" status | sed -nE 's/.*"kind":"app","app":([0-9]+).*/\1/p' | grep -vx "$first_app")
"$SIM" request --type get --uri /light/1/switch >/dev/null
check "a request goes to the application that registered last" \
  bash -c '"$0" wait response --count 3 | grep -q "\"app\":$1,"' "$SIM" "$second_app"
same "registration reaches both" "{\"status\":false,\"apps\":[$first_app,$second_app]}" \
  "$("$SIM" registration false)"
stop "$APP_PID"
APP_PID=$FIRST_PID
"$SIM" wait disconnect >/dev/null
"$SIM" request --type get --uri /light/1/switch >/dev/null
check "once it has gone, the earlier one gets the requests" \
  bash -c '"$0" wait response --count 4 | grep -q "\"app\":$1,"' "$SIM" "$first_app"
"$SIM" registration true >/dev/null

echo "# forced results reach the application"
"$SIM" fail send_response 5 >/dev/null
same "a response still completes the request when the service refuses it" \
  '{"req_id":6,"result":true,"uri":"/light/1/brightness","payload":{"brightness":50}}' \
  "$("$SIM" request --type get --uri /light/1/brightness)"
check "  the event shows the forced reply" bash -c '"$0" wait response --count 5 | grep -q "\"req_id\":6,.*\"reply\":5}"' "$SIM"
check "  and the application hears that its answer failed" \
  said "$WORK/app.out" "light: request 6: read /light/1/brightness -> done, brightness 50 (answer: operation failed)"
"$SIM" fail send_response 0 >/dev/null
"$SIM" fail get_uris -13 >/dev/null
"$SIM" registration false >/dev/null
"$SIM" registration true >/dev/null
check "a refused URI list carries no URIs" bash -c '"$0" wait get_uris --count 3 | grep -q "\"uris\":\[\],\"reply\":-13}"' "$SIM"
check "  and the application hears permission denied" said "$WORK/app.out" "cannot list the resource URIs: permission denied"
"$SIM" fail get_uris 0 >/dev/null

echo "# events --follow saw everything as it happened"
same "follow output equals the event log so far" "$("$SIM" events)" "$(head -n "$("$SIM" events | wc -l)" "$WORK/follow.out")"

echo "# update-ready mode and disconnect"
"$SIM" update-ready on >/dev/null
same "disconnect drops the application" '{"disconnected":1}' "$("$SIM" disconnect)"
rc=0; wait "$APP_PID" || rc=$?
same "the sample exits 1 when it loses the connection" 1 "$rc"
check "  and says so" grep -q "lost the connection" "$WORK/app.out"
start_app app2
rc=0; wait "$APP_PID" || rc=$?
same "in update-ready mode the sample is refused and exits 1" 1 "$rc"
check "  the service answered update-ready" bash -c '"$0" events | grep -q "\"kind\":\"is_update_ready\",\"app\":[0-9]*,\"answer\":true}"' "$SIM"
check "  and the application said refused" grep -q "refused the connection" "$WORK/app2.out"

echo "# a clean stop"
sock=$(ls "$RPC_PORT_RUNTIME_DIR"/*.sock)
rc=0; stop "$SIM_PID" || rc=$?
same "serve exits 0 on SIGTERM" 0 "$rc"
rc=0; wait "$FOLLOW_PID" || rc=$?
same "events --follow ends with the simulator, exit 0" 0 "$rc"
check "sockets removed" test ! -e "$ctl" -a ! -e "$sock"
check "manifest removed" test ! -e "$PACKAGE_INFO_DIR/org.orvane.thing-service.xml"

echo "# a rejecting simulator"
start_sim --reject
start_app app3
rc=0; wait "$APP_PID" || rc=$?
same "the sample exits 1 when the service rejects it" 1 "$rc"
check "the connect is recorded as not accepted" bash -c '"$0" wait connect | grep -q "\"accepted\":false}"' "$SIM"
same "a rejected client is no application: exit 4" 4 "$(exit_of "$SIM" disconnect)"

stop "$SIM_PID"

echo "# a refused registration"
start_sim
"$SIM" fail set_request_cb -13 >/dev/null
start_app app4
rc=0; wait "$APP_PID" || rc=$?
same "the sample exits 1 when its registration is refused" 1 "$rc"
check "  and says permission denied" grep -q "cannot register with the thing service: permission denied" "$WORK/app4.out"
check "  the service recorded the refusal" bash -c '"$0" wait set_request_cb | grep -q "\"reply\":-13}"' "$SIM"

stop "$SIM_PID"

echo "# bodies from a file or standard input, up to the frame limit; wait --text"
start_sim
start_app app5
"$SIM" wait set_cloud_reg_status_cb >/dev/null
printf '{"on": true}' >"$WORK/on.json"
same "--body-file sends the file's JSON" \
  '{"req_id":1,"result":true,"uri":"/light/1/switch","payload":{"on":true}}' \
  "$("$SIM" request --type put --uri /light/1/switch --body-file "$WORK/on.json")"
same "--body-file - reads standard input" \
  '{"req_id":2,"result":true,"uri":"/light/1/switch","payload":{"on":false}}' \
  "$(echo '{"on":false}' | "$SIM" request --type put --uri /light/1/switch --body-file -)"
same "wait --text adds the texts as they arrived" '"payload_text":"{\n\t\"on\":\tfalse\n}"' \
  "$("$SIM" wait response --count 2 --text | grep -oE '"payload_text":"([^"\\]|\\.)*"')"
same "wait without --text adds none" "" "$("$SIM" wait response --count 2 | grep -F '_text"' || true)"
# A body that fills the frame but for the event's own fields (ids, URI, lengths).
big=$((4 * 1024 * 1024 - 256))
{ printf '{"on":true,"pad":"'; head -c $((big - 22)) /dev/zero | tr '\0' x; printf '"}'; } >"$WORK/big.json"
same "a body of $big bytes reaches the application" \
  '{"req_id":3,"result":true,"uri":"/light/1/switch","payload":{"on":true}}' \
  "$("$SIM" request --type put --uri /light/1/switch --body-file "$WORK/big.json" --timeout 20)"
head -c $((4 * 1024 * 1024)) /dev/zero | tr '\0' y >"$WORK/full.txt"
same "a body of exactly 4 MiB leaves no room for the event: exit 1" 1 \
  "$(exit_of "$SIM" request --type put --uri /light/1/switch --raw-body-file "$WORK/full.txt")"
check "  and says so in words" grep -qE "not sent: its event would be [0-9]+ bytes, over the frame limit" "$WORK/err"
same "  the application is still served, and the refused request took no id" \
  '{"req_id":4,"result":true,"uri":"/light/1/switch","payload":{"on":true}}' \
  "$("$SIM" request --type get --uri /light/1/switch)"
stop "$APP_PID" >/dev/null

echo "# only root or the service's user may command it"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null &&
   setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$SIM" 2>/dev/null; then
  chmod 0711 "$WORK" "$RPC_PORT_RUNTIME_DIR"
  chmod 0666 "$(ls "$RPC_PORT_RUNTIME_DIR"/*.ctl)"
  same "another user is refused by the peer check" 1 \
    "$(exit_of setpriv --reuid=65534 --regid=65534 --clear-groups "$SIM" status)"
  check "  with permission denied" grep -q "permission denied: uid 65534" "$WORK/err"
  same "  and nothing was printed" "" "$(cat "$WORK/out")"
else
  echo "skip - peer check (needs root and a binary that another user can run)"
fi

finish
