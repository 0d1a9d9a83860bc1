#!/usr/bin/env bash
# The C++ application of the README, built from an installation with the
# README's own commands (pkg-config and CMake), serves the simulator's
# requests, survives its restart and exits cleanly (no leak in sanitizer
# builds). Skipped (77) while the README holds no C++ sample.
set -uo pipefail
README=${ORVANE_README:-$(dirname "$0")/../../README.md}
# sample NAME: the code block after "<!-- sample: NAME -->", without fences.
sample() {
  awk -v marker="<!-- sample: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
  ' "$README"
}
[ -n "$(sample app.cpp)" ] || { echo "the README has no C++ sample"; exit 77; }
. "$(dirname "$0")/../scripts/sim_lib.sh" "$1"

. "$(dirname "$0")/install_lib.sh"

# run_readme NAME DIR: the README's commands NAME in DIR, for this prefix,
# compiler and sanitizer.
run_readme() {
  (cd "$2" && HOME_LOCAL=$PREFIX bash -euo pipefail -c "$(sample "$1" |
     sed -e 's|\$HOME/\.local|$HOME_LOCAL|g' -e "s|^c++ |$CXX $san_flags -Wall -Wextra -Werror |")") \
    >"$WORK/$1.out" 2>&1
}

echo "# built as the README says"
mkdir -p "$WORK/pc" "$WORK/cm"
sample app.cpp >"$WORK/pc/app.cpp"
cp "$WORK/pc/app.cpp" "$WORK/cm/app.cpp"
sample "C++ CMakeLists.txt" >"$WORK/cm/CMakeLists.txt"
if run_readme "C++ pkg-config build" "$WORK/pc"; then ok "pkg-config build"; else
  bad "pkg-config build"; cat "$WORK/C++ pkg-config build.out"; finish; fi
if (cd "$WORK/cm" && cmake -S . -B build -DCMAKE_PREFIX_PATH="$PREFIX" \
      -DCMAKE_CXX_FLAGS="$san_flags" -DCMAKE_EXE_LINKER_FLAGS="$san_flags" &&
    cmake --build build) >"$WORK/cmake.out" 2>&1; then ok "CMake build"; else
  bad "CMake build"; cat "$WORK/cmake.out"; fi

echo "# served across a restart of the simulator"
APP=$(on_target "$WORK/pc/app")
start_sim
start_app
check "registered" "$SIM" wait set_request_cb
same "a write" '{"result":true,"uri":"/switch","payload":{"on":true}}' \
  "$("$SIM" request --type put --uri /switch --body '{"on": true}' | sed -E 's/"req_id":[0-9]+,//')"
stop "$SIM_PID" || true
check "the application retries" said "$WORK/app.out" "retrying in"
start_sim
check "registered again after the restart" "$SIM" wait set_request_cb
same "still served" '{"result":true,"uri":"/switch","payload":{"on":true}}' \
  "$("$SIM" request --type get --uri /switch | sed -E 's/"req_id":[0-9]+,//')"
rc=0; stop "$APP_PID" || rc=$?
same "exits 0 on SIGTERM" 0 "$rc"
if [ "$FAILURES" -ne 0 ]; then cat "$WORK/app.out" "$WORK/app.err"; fi
finish
