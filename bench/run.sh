#!/usr/bin/env bash
# The side-by-side bench in one command: builds a Release tree of its own,
# runs every exchange in interleaved rounds and prints the table, which it
# also writes to build/bench/results.md.
#   bash bench/run.sh            full run (a few minutes at most)
#   bash bench/run.sh --quick    smoke run (seconds)
#   bash bench/run.sh --against REV
#                                also builds REV (a git revision) in a worktree
#                                of its own and runs every library exchange a
#                                second time with REV's library, in the same
#                                rounds; the report opens with this tree / REV
# Then the simulator's instructions per request with 1, 10 and 100
# applications connected (callgrind), added to the same file.
# Other arguments go to orvane-bench (--rounds N, --no-strace, --only ...).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"

against=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --against) against="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

# The build's packages, and what the bench alone needs: Google Benchmark, strace
# and valgrind (callgrind counts the instructions).
bash "$root/scripts/deps.sh" --bench

release_build() {  # source folder, build folder, tools ON/OFF, targets...
  local src="$1" out="$2" tools="$3"
  shift 3
  cmake -S "$src" -B "$out" -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_BENCH=ON \
    -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_TOOLS="$tools" >/dev/null
  cmake --build "$out" -j"$(nproc)" --target "$@" >/dev/null
}

release_build "$root" "$build" ON orvane-bench orvane-bench-payload

if [ -n "$against" ]; then
  # The other revision's library and platform stand-ins, built from a
  # detached worktree under build/ (made once, moved to REV each run).
  rev="$(git -C "$root" rev-parse --short "$against")"
  tree="$root/build/against/tree"
  if [ -e "$tree/.git" ]; then
    git -C "$tree" checkout -q --detach "$rev"
  else
    mkdir -p "$root/build/against"
    git -C "$root" worktree add -q --detach "$tree" "$rev"
  fi
  release_build "$tree" "$root/build/against/build" OFF orvane-resource
  args+=(--against-libs "$root/build/against/build/src:$root/build/against/build/platform"
         --against-name "$rev")
fi

# The debug lines of the library stay unshown, as on a device by default.
unset DLOG_LEVEL RPC_PORT_DEBUG
timeout 600 "$build/bench/orvane-bench" \
  --payload-bench "$build/bench/orvane-bench-payload" \
  --library "$build/src/liborvane-resource.so" \
  --out "$build/results.md" ${args[@]+"${args[@]}"}

cmake --build "$build" -j"$(nproc)" --target orvane-bench-service orvane-thing-sim >/dev/null
quick=""
case " ${args[*]+"${args[*]}"} " in *" --quick "*) quick="--quick" ;; esac
"$build/bench/orvane-bench-service" --sim "$build/tools/thing-sim/orvane-thing-sim" $quick | tee -a "$build/results.md"
echo "written: build/bench/results.md"
