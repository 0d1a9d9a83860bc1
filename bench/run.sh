#!/usr/bin/env bash
# The side-by-side bench in one command: builds a Release tree of its own,
# runs every exchange in interleaved rounds and prints the table, which it
# also writes to build/bench/results.md.
#   bash bench/run.sh            full run (a few minutes at most)
#   bash bench/run.sh --quick    smoke run (seconds)
# Then the simulator's instructions per request with 1, 10 and 100
# applications connected (callgrind), added to the same file.
# Other arguments go to orvane-bench (--rounds N, --no-strace, --only ...).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"

# The build's packages, and what the bench alone needs: Google Benchmark and strace.
bash "$root/scripts/deps.sh" --bench

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_BENCH=ON \
  -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target orvane-bench orvane-bench-payload >/dev/null

# The debug lines of the library stay unshown, as on a device by default.
unset DLOG_LEVEL RPC_PORT_DEBUG
timeout 290 "$build/bench/orvane-bench" \
  --payload-bench "$build/bench/orvane-bench-payload" \
  --library "$build/src/liborvane-resource.so" \
  --out "$build/results.md" "$@"

cmake --build "$build" -j"$(nproc)" --target orvane-bench-service orvane-thing-sim >/dev/null
quick=""
case " $* " in *" --quick "*) quick="--quick" ;; esac
"$build/bench/orvane-bench-service" --sim "$build/tools/thing-sim/orvane-thing-sim" $quick | tee -a "$build/results.md"
echo "written: build/bench/results.md"
