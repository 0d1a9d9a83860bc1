#!/usr/bin/env bash
# The C++ sample against orvane-thing-sim, built from an installation alone:
# it serves requests, survives a restart of the simulator with its callbacks
# registered again, and exits cleanly (no leak in sanitizer builds).
set -uo pipefail
. "$(dirname "$0")/../scripts/sim_lib.sh" "$1"

echo "# the C++ sample built from the installed headers and library alone"
# Sanitizer builds link the application with the same runtime as the library;
# the pkg-config file names no run path, so the application gives its own.
. "$(dirname "$0")/install_lib.sh"
for std in c++17 c++20; do
  # shellcheck disable=SC2046
  check "the installed header compiles alone as $std under strict warnings" \
    "$CXX" -std=$std -Wall -Wextra -Werror -pedantic -Wshadow -Wold-style-cast \
    $(pkg-config --cflags orvane-resource) -c "$(dirname "$0")/header_alone.cc" -o "$WORK/alone.o"
done
# shellcheck disable=SC2046,SC2086
if "$CXX" -std=c++17 -Wall -Wextra -Werror $san_flags \
     -o "$WORK/light-cpp" "$(dirname "$0")/../../examples/light.cpp" -Wl,-rpath,"$PREFIX/lib" \
     $(pkg-config --cflags --libs orvane-resource) >"$WORK/cc.out" 2>&1; then
  ok "the C++ sample compiles and links against the installation"
else
  bad "the C++ sample compiles and links against the installation"; cat "$WORK/cc.out"; finish
fi
APP=$(on_target "$WORK/light-cpp")
# shellcheck disable=SC2046
check "the C++ sample compiles after a <glib.h> whose g_free is a macro too (GLib 2.78 on)" \
  "$CXX" -std=c++17 -Wall -Wextra -Werror -pedantic -Wshadow -Wold-style-cast \
  -isystem "$(dirname "$0")/glib_macros" $(pkg-config --cflags-only-I glib-2.0 | sed 's/-I/-isystem /g') \
  -include glib_free_macro.h $(pkg-config --cflags orvane-resource) \
  -c "$(dirname "$0")/../../examples/light.cpp" -o "$WORK/light-newer-glib.o"

start_sim --uris /light/1/switch,/light/1/brightness
start_app
"$SIM" wait set_cloud_reg_status_cb >/dev/null || { bad "the sample did not register"; cat "$WORK/app.out" "$WORK/app.err"; finish; }

echo "# requests before the restart"
answer() { "$SIM" request --type "$1" --uri "$2" --raw-body "$3" | sed -E 's/"req_id":[0-9]+,//'; }
same "read the switch" '{"result":true,"uri":"/light/1/switch","payload":{"on":false}}' \
  "$(answer get /light/1/switch '{}')"
same "turn it on" '{"result":true,"uri":"/light/1/switch","payload":{"on":true}}' \
  "$(answer put /light/1/switch '{"on":true}')"
same "a delete is not handled" \
  '{"result":false,"uri":"/light/1/switch","payload":{"error":"request type not handled"}}' \
  "$(answer delete /light/1/switch '{}')"
same "an unknown resource" \
  '{"result":false,"uri":"/light/2","payload":{"error":"no resource at this URI"}}' \
  "$(answer get /light/2 '{}')"

echo "# the simulator stops and starts again"
stop "$SIM_PID" || true
check "the sample notices" said "$WORK/app.out" "light: lost the connection to the thing service"
check "and waits to try again" said "$WORK/app.out" "light: trying again in"
sleep 0.3  # a few attempts find no service
start_sim --uris /light/1/switch
check "the request callback is registered again" "$SIM" wait set_request_cb
check "the registration-status callback is registered again" "$SIM" wait set_cloud_reg_status_cb

echo "# requests after the restart"
same "the state outlived the restart" '{"result":true,"uri":"/light/1/switch","payload":{"on":true}}' \
  "$(answer get /light/1/switch '{}')"
same "a write after the restart" '{"result":true,"uri":"/light/1/brightness","payload":{"brightness":95}}' \
  "$(answer post /light/1/brightness '{"brightness":95}')"
"$SIM" registration true >/dev/null
check "the URIs are listed once registered" "$SIM" wait get_uris
check "a push message went out" "$SIM" wait push_msg

echo "# a clean stop"
rc=0; stop "$APP_PID" || rc=$?
same "the sample exits 0 on SIGTERM" 0 "$rc"
for line in \
  "light: ready: /light/1/switch is off, /light/1/brightness is 50" \
  "light: ready: /light/1/switch is on, /light/1/brightness is 50" \
  "light: request 1: read /light/1/switch -> done, the light is on (answer: sent)" \
  "light: brightness reached 95, push message: sent" \
  "light:   /light/1/switch" \
  "light: stopping"; do
  check "says: $line" grep -qxF "$line" "$WORK/app.out"
done
if [ "$FAILURES" -ne 0 ]; then echo "--- application output"; cat "$WORK/app.out" "$WORK/app.err"; fi
finish
