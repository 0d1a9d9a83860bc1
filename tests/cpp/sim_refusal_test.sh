#!/usr/bin/env bash
# Against orvane-thing-sim refusing every registration: an application that
# replaces its handlers keeps being served (by the new ones), and a
# registration that has to ask the service reports the refusal.
set -uo pipefail
. "$(dirname "$0")/../scripts/sim_lib.sh" "$1"
APP=$(on_target "$1/tests/cpp/cpp_handler_swap_app")

start_sim
start_app
"$SIM" wait set_cloud_reg_status_cb >/dev/null || { bad "the application did not register"; cat "$WORK/app.out" "$WORK/app.err"; finish; }
answer() { "$SIM" request --type get --uri "$1" | sed -E 's/"req_id":[0-9]+,//'; }

echo "# the service now refuses every registration"
"$SIM" fail set_request_cb -13 >/dev/null
"$SIM" fail set_cloud_reg_status_cb -13 >/dev/null
same "the first handler answers and replaces both" \
  '{"result":true,"uri":"/swap","payload":{"handler":"first"}}' "$(answer /swap)"
check "replacing the request handler succeeds" said "$WORK/app.out" "swap request handler: ok"
check "replacing the registration handler succeeds" said "$WORK/app.out" "swap registration handler: ok"
same "the replacement is served" '{"result":true,"uri":"/x","payload":{"handler":"second"}}' "$(answer /x)"
"$SIM" registration true >/dev/null
check "the replaced registration handler hears the status" \
  said "$WORK/app.out" "second registration handler: registered"
check "the first one does not" bash -c "! grep -q 'first registration handler: registered' '$WORK/app.out'"

echo "# a registration that asks the service is refused and says so"
"$SIM" fail set_request_cb 0 >/dev/null
"$SIM" fail set_cloud_reg_status_cb 0 >/dev/null
rc=0; stop "$APP_PID" || rc=$?
same "exits 0 on SIGTERM" 0 "$rc"
start_app app2
# the second registration of a request callback since serve started is app2's
"$SIM" wait set_request_cb --count 2 >/dev/null
"$SIM" fail set_request_cb -13 >/dev/null
same "served before the renewal" '{"result":true,"uri":"/renew","payload":{"handler":"first"}}' \
  "$(answer /renew)"
check "the unregistration went through" said "$WORK/app2.out" "unset: ok"
check "the new registration is refused" said "$WORK/app2.out" "new handler: permission denied"
if [ "$FAILURES" -ne 0 ]; then cat "$WORK/app.out" "$WORK/app.err" "$WORK"/app2.*; fi
finish
