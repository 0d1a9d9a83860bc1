#!/usr/bin/env bash
# The demonstration: builds the library, the thing-service simulator and the
# sample application (a dimmable light), installs them into a private prefix
# inside the build tree, then plays a short session between the simulated
# cloud and the light, and stops both.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
build=build/demo
prefix=$PWD/$build/prefix
echo "==== building (log in $build/build.log)"
mkdir -p "$build"
{
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_TESTS=OFF
  cmake --build "$build" -j "$(nproc)"
  cmake --install "$build" --prefix "$prefix"
} >"$build/build.log" 2>&1 || { tail -n 30 "$build/build.log"; echo "the build failed"; exit 1; }

sim=$prefix/bin/orvane-thing-sim
app=$prefix/bin/orvane-sample-light
work=$(mktemp -d)
# Both programs find each other through the same private runtime directory.
export RPC_PORT_RUNTIME_DIR=$work/run PACKAGE_INFO_DIR=$work/packages
sim_pid="" app_pid=""
cleanup() {
  local pid
  for pid in $app_pid $sim_pid; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

shown=0
# Prints what the light has said since the last call, after giving it a moment.
light_says() {
  sleep 0.2
  local total
  total=$(wc -l <"$work/app.out")
  if [ "$total" -gt "$shown" ]; then
    sed -n "$((shown + 1)),${total}p" "$work/app.out" | sed 's/^light: /    light says: /'
  fi
  shown=$total
}
step() { printf '\n---- %s\n' "$*"; }
# cloud TYPE URI [BODY]: one request from the simulated cloud, and its answer.
cloud() {
  local type=$1 uri=$2 body=${3:-\{\}}
  echo "  cloud -> light: $type $uri $body"
  echo "  light -> cloud: $("$sim" request --type "$type" --uri "$uri" --body "$body")"
}
# simulator COMMAND...: a control command and what the simulator says to it.
simulator() { echo "  simulator $*: $("$sim" "$@")"; }
# what_the_service_got KIND COUNT: the COUNT-th event of that kind, as recorded.
what_the_service_got() {
  echo "  service got:    $("$sim" wait "$1" --count "$2")"
}

echo "==== starting the thing-service simulator"
"$sim" serve --uris /light/1/switch,/light/1/brightness >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do "$sim" status >/dev/null 2>&1 && break; sleep 0.05; done
"$sim" status >/dev/null || { cat "$work/sim.err"; echo "the simulator did not start"; exit 1; }
simulator status

echo "==== starting the sample application"
"$app" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
"$sim" wait set_cloud_reg_status_cb >/dev/null ||
  { cat "$work/app.out" "$work/app.err"; echo "the light did not connect"; exit 1; }
light_says
echo "  simulator status: $("$sim" status | tail -n 1)"

step "A read: the cloud asks for the brightness"
cloud get /light/1/brightness
light_says

step "A write: the cloud switches the light on; the light notifies the change"
cloud put /light/1/switch '{"on":true}'
what_the_service_got notify 1
what_the_service_got notification_msg 1
light_says

step "A write over the threshold: brightness 95 sends a push message"
cloud post /light/1/brightness '{"brightness":95}'
what_the_service_got notify 2
what_the_service_got push_msg 1
light_says

step "A write the light refuses: brightness 150 is out of range"
cloud put /light/1/brightness '{"brightness":150}'
light_says

step "Registration on: the light lists the resource URIs"
simulator registration true
what_the_service_got get_uris 1
light_says

step "Registration off"
simulator registration false
light_says

step "A new URI list, then registration on again"
simulator uris /light/1/switch /light/1/brightness /light/1/schedule
simulator registration true
what_the_service_got get_uris 2
light_says

step "Stopping the light, then the simulator"
kill -TERM "$app_pid"
wait "$app_pid" || { echo "the light did not stop cleanly"; exit 1; }
app_pid=""
light_says
what_the_service_got disconnect 1
kill -TERM "$sim_pid"
wait "$sim_pid" || { echo "the simulator did not stop cleanly"; exit 1; }
sim_pid=""
echo
echo "==== the demonstration ran to its end"
