# Helpers of the scripted tests of orvane-thing-sim and the sample
# application. Source it with the build directory as $1; it sets SIM and APP,
# a private runtime directory ($WORK), the build's target (target_lib.sh), the
# checks (check_lib.sh) and a trap that stops whatever the test started.

BUILD=${1:?usage: bash <test> <build dir>}
SIM=$BUILD/tools/thing-sim/orvane-thing-sim
APP=$BUILD/examples/orvane-sample-light
[ -x "$SIM" ] && [ -x "$APP" ] || { echo "FAIL: $SIM or $APP not built"; exit 1; }

WORK=$(mktemp -d)
. "$(dirname "${BASH_SOURCE[0]}")/target_lib.sh"
SIM=$(on_target "$SIM")
APP=$(on_target "$APP")
export RPC_PORT_RUNTIME_DIR=$WORK/run PACKAGE_INFO_DIR=$WORK/packages
unset RPC_PORT_DEBUG
. "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"
STARTED=()

cleanup() {
  local pid
  for pid in "${STARTED[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${STARTED[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# start_sim [serve options...]: serve in the background until its control socket answers.
start_sim() {
  "$SIM" serve "$@" >"$WORK/sim.out" 2>"$WORK/sim.err" &
  SIM_PID=$!
  STARTED+=("$SIM_PID")
  local i
  for i in $(seq 200); do
    "$SIM" status >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "FAIL: the simulator did not start"; cat "$WORK/sim.err"; exit 1
}

# start_app [log name]: the sample application in the background, until it
# has registered both callbacks (or has exited).
start_app() {
  local log=${1:-app}
  "$APP" >"$WORK/$log.out" 2>"$WORK/$log.err" &
  APP_PID=$!
  STARTED+=("$APP_PID")
}

# stop PID: SIGTERM and its exit code.
stop() {
  kill -TERM "$1" 2>/dev/null || true
  local rc=0
  wait "$1" || rc=$?
  return $rc
}

# exit_of COMMAND...: the exit code, output kept in $WORK/out and $WORK/err.
exit_of() {
  local rc=0
  "$@" >"$WORK/out" 2>"$WORK/err" || rc=$?
  echo "$rc"
}

# said FILE TEXT: waits (up to 10 s, for a loaded machine) until the file
# holds a line with TEXT.
said() {
  local i
  for i in $(seq 200); do
    grep -qF -- "$2" "$1" && return 0
    sleep 0.05
  done
  return 1
}

# Event lines without their receive times, which every one carries.
untimed() { sed -E 's/,"time":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z"//'; }
# Events without their times, with the process id of each connect replaced by P.
events_normalized() { "$SIM" events | untimed | sed -E 's/"pid":[0-9]+/"pid":P/'; }
