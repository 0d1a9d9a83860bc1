#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while
# (FUZZ_SECONDS, default 20). Each target's corpus lives outside the tree, in
# FUZZ_CORPUS_DIR (default: ~/.cache/orvane-resource/fuzz), and grows from run
# to run; the seeds are added to it at every start. A crash fails the run and
# leaves its input in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
seconds=${FUZZ_SECONDS:-20}
corpus=${FUZZ_CORPUS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orvane-resource/fuzz}
dir=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON \
  -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_TOOLS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)"
targets=(parcel event payload_text request connect)
for target in "${targets[@]}"; do mkdir -p "$corpus/$target"; done
seeds=$(mktemp -d)
logs=$(mktemp -d)
trap 'rm -rf "$seeds" "$logs"' EXIT
"$dir/fuzz/fuzz_seeds" "$seeds"
for target in parcel event request; do cp "$seeds/"* "$corpus/$target/"; done
cp fuzz/corpus/payload_text/* "$corpus/payload_text/"
"$dir/fuzz/fuzz_seeds" --connect "$corpus/connect"
export ASAN_OPTIONS=detect_leaks=1
export DLOG_LEVEL=8  # silent: the targets' error paths would log millions of lines
passed=0
failed=0
for target in "${targets[@]}"; do
  echo "==== fuzz ${target} for ${seconds}s (corpus: $(ls "$corpus/$target" | wc -l) inputs)"
  if (cd "$dir/fuzz" && ./"${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
        "$corpus/$target" 2>"$logs/$target.log"); then
    grep -E '^stat::number_of_executed_units' "$logs/$target.log" || tail -n 1 "$logs/$target.log"
    passed=$((passed + 1))
  else
    tail -n 40 "$logs/$target.log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
