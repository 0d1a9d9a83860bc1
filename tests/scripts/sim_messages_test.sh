#!/usr/bin/env bash
# orvane-thing-sim's messages where a start or a command fails: each names
# the one cause it found and what to do about it (the option or variable to
# set, the file in the way); a simulator killed without cleaning up is told
# from a missing one, and the next `serve` takes its files over.
set -uo pipefail
. "$(dirname "$0")/sim_lib.sh" "$1"

# says NAME TEXT...: the last command's standard error holds every TEXT.
says() {
  local name=$1 text missing=0; shift
  for text in "$@"; do grep -qF -- "$text" "$WORK/err" || missing=1; done
  if [ "$missing" = 0 ]; then ok "$name"; else bad "$name"; cat "$WORK/err"; fi
}
# serve_exit ARGS...: the exit code of a serve that is meant to fail (a
# backstop ends one that starts after all).
serve_exit() { exit_of timeout 30 "$SIM" serve "$@"; }
manifest=$PACKAGE_INFO_DIR/org.orvane.thing-service.xml

echo "# a runtime directory serve may not listen in"
mkdir -m 0777 "$WORK/shared"
same "a folder others may write is refused" 1 "$(serve_exit --runtime-dir "$WORK/shared")"
says "  saying why, and where to listen instead" "cannot listen in $WORK/shared:" "--runtime-dir" "RPC_PORT_RUNTIME_DIR"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null &&
   setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$SIM" 2>/dev/null; then
  # As an ordinary user with nothing set, where that user may not write.
  same "a folder the user may not write is refused" 1 \
    "$(exit_of timeout 30 setpriv --reuid=65534 --regid=65534 --clear-groups \
         env -u RPC_PORT_RUNTIME_DIR -u XDG_RUNTIME_DIR "$SIM" serve --runtime-dir "$WORK/root-only/run")"
  says "  as permission denied, with the variable and the option to set" \
    "permission denied, this user may not make $WORK/root-only/run" "--runtime-dir" "RPC_PORT_RUNTIME_DIR"
else
  echo "skip - a folder the user may not write (needs root and a binary another user can run)"
fi
long=$WORK/$(printf 'd%.0s' $(seq 120))
same "a runtime directory too long for a socket's path is refused" 1 "$(serve_exit --runtime-dir "$long")"
says "  saying so, with the length and the option" "more than a socket address holds" "give --runtime-dir a shorter folder"
check "  and no more the two causes at once" bash -c '! grep -q "or a parcel" "$0"' "$WORK/err"

echo "# a second serve where the name is taken"
start_sim
same "a second serve exits 1" 1 "$(serve_exit)"
says "  saying another simulator runs, and what to do" "another simulator is already running" \
  "stop it first, or give this one another --runtime-dir or --app-id"
ctl=$(ls "$RPC_PORT_RUNTIME_DIR"/*.ctl)
sock=$(ls "$RPC_PORT_RUNTIME_DIR"/*.sock)
mv "$ctl" "$WORK/ctl.aside"
same "a service that is no simulator holds the name: exit 1" 1 "$(serve_exit)"
says "  saying another program serves it" "another program already serves org.orvane.thing-service there"
mv "$WORK/ctl.aside" "$ctl"
stop "$SIM_PID"
: >"$sock"
same "a file that is no socket in the way: exit 1" 1 "$(serve_exit)"
says "  saying so, and to remove it" "a file that is not a socket is in the way; remove it"
rm -f "$sock"

echo "# a simulator killed without cleaning up"
start_sim
kill -KILL "$SIM_PID"
wait "$SIM_PID" 2>/dev/null
check "its control socket and manifest stay behind" test -S "$ctl" -a -e "$manifest"
same "status exits 3 (no simulator)" 3 "$(exit_of "$SIM" status)"
says "  telling a dead simulator from a missing one" "stopped without removing it" "serve removes it"
start_sim
check "the next serve starts" bash -c '"$0" status >/dev/null' "$SIM"
check "  takes the manifest over, saying so" grep -q "replaced $manifest, left by a simulator that stopped" "$WORK/sim.err"
check "  and names it in its ready line" grep -qF "\"manifest\":\"$manifest\"" "$WORK/sim.out"
stop "$SIM_PID"
check "  and removes it when it stops" test ! -e "$manifest" -a ! -e "$ctl"
same "status with nothing there exits 3" 3 "$(exit_of "$SIM" status)"
says "  saying there is no control socket, and how to start one" "no simulator is running (no control socket at $ctl)" \
  "start one with serve"

echo "# manifests that are not a dead simulator's stay"
mkdir -p "$PACKAGE_INFO_DIR"
echo '<manifest package="org.orvane.thing-service" type="service" version="9"/>' >"$manifest"
start_sim
stop "$SIM_PID"
same "a package's own manifest is kept" '<manifest package="org.orvane.thing-service" type="service" version="9"/>' \
  "$(cat "$manifest")"
rm -f "$manifest"
start_sim
first=$SIM_PID
"$SIM" serve --runtime-dir "$WORK/second" >"$WORK/second.out" 2>"$WORK/second.err" &
second=$!
STARTED+=("$second")
check "a second simulator elsewhere, sharing the packages folder, starts" said "$WORK/second.out" '"kind":"ready"'
check "  and leaves the first one's manifest as it is" bash -c '! grep -q replaced "$0"' "$WORK/second.err"
stop "$second"
check "  which stays when the second stops" test -e "$manifest"
stop "$first"
check "  and goes with the first" test ! -e "$manifest"

echo "# a packages folder that cannot be written"
: >"$WORK/not-a-folder"
start_sim --packages-dir "$WORK/not-a-folder/packages"
check "serve warns, with the option and the variable to set" \
  grep -qF "give --packages-dir (or set PACKAGE_INFO_DIR to) a folder you may write" "$WORK/sim.err"
check "  and its ready line names no manifest" bash -c 'grep -q "\"kind\":\"ready\"" "$0" && ! grep -q "\"manifest\"" "$0"' \
  "$WORK/sim.out"
stop "$SIM_PID"

echo "# commands that reach no application"
start_sim
same "request with no application connected exits 4" 4 "$(exit_of "$SIM" request --type get --uri /x)"
says "  saying none is connected" "no application is connected"
same "registration likewise" 4 "$(exit_of "$SIM" registration true)"
says "  saying none is connected" "no application is connected"
QUIET=$(on_target "$BUILD/tests/status_only_client")
"$QUIET" >"$WORK/quiet.out" 2>&1 &
STARTED+=("$!")
"$SIM" wait connect >/dev/null
same "request to an application without a request callback exits 4" 4 "$(exit_of "$SIM" request --type get --uri /x)"
says "  saying it has not registered one" "the one connected application has not registered a request callback"
stop "$SIM_PID"

echo "# argument counts"
same "one argument where two are taken: exit 2" 2 "$(exit_of "$SIM" fail send_response)"
says "  in words" "takes METHOD CODE (1 argument given)"
same "none where two are taken" 2 "$(exit_of "$SIM" fail)"
says "  in words" "(0 arguments given)"

finish
