#!/usr/bin/env bash
# The sample application against orvane-thing-sim, end to end: every request
# reaches the application, and the simulator reports each answer,
# notification and message exactly as the application sent it.
set -uo pipefail
. "$(dirname "$0")/sim_lib.sh" "$1"

echo "# the sample built from the installed header and library alone"
# An application outside the tree sees only what an installation holds: the
# header, the library and its pkg-config file (which names no run path: the
# application gives its own, as the README says). Sanitizer builds link the
# application with the same runtime as the library ($san_flags).
PREFIX=$WORK/prefix
if cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.out" 2>&1 &&
   PKG_CONFIG_PATH=$PREFIX/lib/pkgconfig pkg-config --exists orvane-resource; then
  # shellcheck disable=SC2046,SC2086
  if "$CC" -std=c11 -Wall -Wextra -Werror $san_flags \
       -o "$WORK/light" "$(dirname "$0")/../../examples/light.c" -Wl,-rpath,"$PREFIX/lib" \
       $(PKG_CONFIG_PATH=$PREFIX/lib/pkgconfig pkg-config --cflags --libs orvane-resource glib-2.0) \
       >"$WORK/cc.out" 2>&1; then
    ok "the sample compiles and links against the installation"
    APP=$(on_target "$WORK/light")
    SIM=$(on_target "$PREFIX/bin/orvane-thing-sim")
  else
    bad "the sample compiles and links against the installation"; cat "$WORK/cc.out"; finish
  fi
  same "the sample loads the installed library" "$PREFIX/lib/liborvane-resource.so.0" \
    "$(target_ldd "$WORK/light" | sed -nE 's/^[[:space:]]*liborvane-resource\.so\.0 => ([^ ]*) .*/\1/p' | xargs realpath -s)"
else
  bad "the build installs with a pkg-config file"; cat "$WORK/install.out"; finish
fi

start_sim --uris /light/1/switch,/light/1/brightness
start_app
"$SIM" wait set_cloud_reg_status_cb >/dev/null || { bad "the sample did not register"; finish; }

echo "# requests and their answers"
# type | uri | body (raw) | expected answer
cases=(
  'get|/light/1/switch|{}|{"req_id":1,"result":true,"uri":"/light/1/switch","payload":{"on":false}}'
  'get|/light/1/brightness|{}|{"req_id":2,"result":true,"uri":"/light/1/brightness","payload":{"brightness":50}}'
  'put|/light/1/switch|{"on":true}|{"req_id":3,"result":true,"uri":"/light/1/switch","payload":{"on":true}}'
  'post|/light/1/brightness|{"brightness":95}|{"req_id":4,"result":true,"uri":"/light/1/brightness","payload":{"brightness":95}}'
  'put|/light/1/brightness|{"brightness":150}|{"req_id":5,"result":false,"uri":"/light/1/brightness","payload":{"brightness":95}}'
  'put|/light/1/brightness|{"brightness":95}|{"req_id":6,"result":true,"uri":"/light/1/brightness","payload":{"brightness":95}}'
  'put|/light/1/switch|{"BRIGHTNESS":3}|{"req_id":7,"result":false,"uri":"/light/1/switch","payload":{"on":true}}'
  'delete|/light/1/switch|{}|{"req_id":8,"result":false,"uri":"/light/1/switch","payload":{"on":true}}'
  'get|/light/2/switch|{}|{"req_id":9,"result":false,"uri":"/light/2/switch","payload":{}}'
  'put|/light/1/switch|garbage|{"req_id":10,"result":false,"uri":"/light/1/switch","payload":{"on":true}}'
  '1|/light/1/brightness|{"Brightness":40}|{"req_id":11,"result":true,"uri":"/light/1/brightness","payload":{"brightness":40}}'
  'post|/light/1/brightness|{"brightness":90}|{"req_id":12,"result":true,"uri":"/light/1/brightness","payload":{"brightness":90}}'
)
for c in "${cases[@]}"; do
  IFS='|' read -r type uri body expected <<<"$c"
  same "$type $uri $body" "$expected" "$("$SIM" request --type "$type" --uri "$uri" --raw-body "$body")"
done

echo "# registration status: only changes reach the application"
"$SIM" registration true >/dev/null
"$SIM" wait get_uris >/dev/null
"$SIM" registration true >/dev/null
"$SIM" registration false >/dev/null
"$SIM" uris /light/1/switch >/dev/null
"$SIM" registration true >/dev/null
"$SIM" wait get_uris --count 2 >/dev/null

echo "# a clean stop of the application"
rc=0; stop "$APP_PID" || rc=$?
same "the sample exits 0 on SIGTERM" 0 "$rc"
"$SIM" wait disconnect >/dev/null

uid=$(id -u) gid=$(id -g)
expected_events=$(cat <<JSON
{"seq":1,"kind":"connect","app":1,"pid":P,"uid":$uid,"gid":$gid,"accepted":true}
{"seq":2,"kind":"is_update_ready","app":1,"answer":false}
{"seq":3,"kind":"set_request_cb","app":1,"delegate":{"id":1,"sequence":1,"one_shot":false},"reply":0}
{"seq":4,"kind":"set_cloud_reg_status_cb","app":1,"delegate":{"id":2,"sequence":1,"one_shot":false},"reply":0}
{"seq":5,"kind":"response","app":1,"req_id":1,"result":true,"uri":"/light/1/switch","payload":{"on":false},"reply":0}
{"seq":6,"kind":"response","app":1,"req_id":2,"result":true,"uri":"/light/1/brightness","payload":{"brightness":50},"reply":0}
{"seq":7,"kind":"response","app":1,"req_id":3,"result":true,"uri":"/light/1/switch","payload":{"on":true},"reply":0}
{"seq":8,"kind":"notify","app":1,"uri":"/light/1/switch","payload":{"on":true},"reply":0}
{"seq":9,"kind":"notification_msg","app":1,"message":{"noti_uri":"/light/1/switch","noti_type":0,"noti_payload":{"on":true,"noti_name_payload":"switch"}},"reply":0}
{"seq":10,"kind":"response","app":1,"req_id":4,"result":true,"uri":"/light/1/brightness","payload":{"brightness":95},"reply":0}
{"seq":11,"kind":"notify","app":1,"uri":"/light/1/brightness","payload":{"brightness":95},"reply":0}
{"seq":12,"kind":"push_msg","app":1,"message":{"noti_uri":"/light/1/brightness","noti_type":1,"noti_code":"brightness_high","noti_payload":{"brightness":95}},"reply":0}
{"seq":13,"kind":"response","app":1,"req_id":5,"result":false,"uri":"/light/1/brightness","payload":{"brightness":95},"reply":0}
{"seq":14,"kind":"response","app":1,"req_id":6,"result":true,"uri":"/light/1/brightness","payload":{"brightness":95},"reply":0}
{"seq":15,"kind":"response","app":1,"req_id":7,"result":false,"uri":"/light/1/switch","payload":{"on":true},"reply":0}
{"seq":16,"kind":"response","app":1,"req_id":8,"result":false,"uri":"/light/1/switch","payload":{"on":true},"reply":0}
{"seq":17,"kind":"response","app":1,"req_id":9,"result":false,"uri":"/light/2/switch","payload":{},"reply":0}
{"seq":18,"kind":"response","app":1,"req_id":10,"result":false,"uri":"/light/1/switch","payload":{"on":true},"reply":0}
{"seq":19,"kind":"response","app":1,"req_id":11,"result":true,"uri":"/light/1/brightness","payload":{"brightness":40},"reply":0}
{"seq":20,"kind":"notify","app":1,"uri":"/light/1/brightness","payload":{"brightness":40},"reply":0}
{"seq":21,"kind":"response","app":1,"req_id":12,"result":true,"uri":"/light/1/brightness","payload":{"brightness":90},"reply":0}
{"seq":22,"kind":"notify","app":1,"uri":"/light/1/brightness","payload":{"brightness":90},"reply":0}
{"seq":23,"kind":"push_msg","app":1,"message":{"noti_uri":"/light/1/brightness","noti_type":1,"noti_code":"brightness_high","noti_payload":{"brightness":90}},"reply":0}
{"seq":24,"kind":"get_uris","app":1,"uris":["/light/1/switch","/light/1/brightness"],"reply":0}
{"seq":25,"kind":"get_uris","app":1,"uris":["/light/1/switch"],"reply":0}
{"seq":26,"kind":"disconnect","app":1}
JSON
)
actual_events=$(events_normalized | sed -E 's/"app":[0-9]+/"app":1/')
if [ "$expected_events" = "$actual_events" ]; then
  ok "the simulator recorded exactly what the application sent"
else
  bad "the simulator recorded exactly what the application sent"
  diff <(echo "$expected_events") <(echo "$actual_events")
fi

echo "# the texts exactly as they reached the service (formatted JSON, tabs and newlines)"
texts=$("$SIM" events --text)
text_of() {  # text_of SEQ FIELD: the field's text, still JSON-escaped
  grep -F "\"seq\":$1," <<<"$texts" | grep -oE "\"$2_text\":\"([^\"\\\\]|\\\\.)*\""
}
same "response text" \
  '"payload_text":"{\n\t\"brightness\":\t50\n}"' "$(text_of 6 payload)"
same "notification text" '"payload_text":"{\n\t\"on\":\ttrue\n}"' "$(text_of 8 payload)"
same "notification message text, its payload name last" \
  '"message_text":"{\n\t\"noti_uri\":\t\"/light/1/switch\",\n\t\"noti_type\":\t0,\n\t\"noti_payload\":\t{\n\t\t\"on\":\ttrue,\n\t\t\"noti_name_payload\":\t\"switch\"\n\t}\n}"' \
  "$(text_of 9 message)"
same "push message text" \
  '"message_text":"{\n\t\"noti_uri\":\t\"/light/1/brightness\",\n\t\"noti_type\":\t1,\n\t\"noti_code\":\t\"brightness_high\",\n\t\"noti_payload\":\t{\n\t\t\"brightness\":\t95\n\t}\n}"' \
  "$(text_of 12 message)"
same "without --text the lines carry no texts" "" "$("$SIM" events | grep -F '_text"' || true)"

echo "# what the application said"
for line in \
  "light: ready: /light/1/switch is off, /light/1/brightness is 50" \
  "light: request 3: write (put) /light/1/switch -> done, the light is on (answer: sent)" \
  "light: brightness reached 95, push message: sent" \
  "light: request 5: write (put) /light/1/brightness -> refused, brightness 95 (answer: sent)" \
  "light: request 8: delete /light/1/switch -> refused, the light is on (answer: sent)" \
  "light: request 9: read /light/2/switch -> refused, unknown resource (answer: sent)" \
  "light: registered with the cloud" \
  "light: no longer registered with the cloud" \
  "light:   /light/1/brightness" \
  "light: stopping"; do
  check "says: $line" grep -qxF "$line" "$WORK/app.out"
done
same "registration changes heard (two registered, one not)" "2 1" \
  "$(grep -cx 'light: registered with the cloud' "$WORK/app.out") $(grep -cx 'light: no longer registered with the cloud' "$WORK/app.out")"

finish
