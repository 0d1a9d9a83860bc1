#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while
# (FUZZ_SECONDS, default 20) from the seed corpus. A crash fails the run and
# leaves its input in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
seconds=${FUZZ_SECONDS:-20}
dir=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON \
  -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_TOOLS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parcel" "$work/event" "$work/payload_text" "$work/request"
"$dir/fuzz/fuzz_seeds" "$work/parcel"
cp "$work/parcel/"* "$work/event/"
cp "$work/parcel/"* "$work/request/"
cp fuzz/corpus/payload_text/* "$work/payload_text/"
export ASAN_OPTIONS=detect_leaks=1
passed=0
failed=0
for target in parcel event payload_text request; do
  echo "==== fuzz ${target} for ${seconds}s"
  if (cd "$dir/fuzz" && ./"${target}_fuzz" -max_total_time="$seconds" -print_final_stats=0 \
        "$work/$target" 2>"$work/$target.log"); then
    tail -n 1 "$work/$target.log"
    passed=$((passed + 1))
  else
    tail -n 40 "$work/$target.log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
