#!/usr/bin/env bash
# Builds and runs the whole test suite (a missing GoogleTest stops it rather
# than leaving the tests out): a normal build, then the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, then under
# ThreadSanitizer, then each fuzz target for a short while; then, on its
# own since it installs into the system, the Debian packages (skipped where
# the packaging tools cannot be installed); last, the suite cross-built for
# 32-bit ARM and run under qemu-user (skipped where the cross packages
# cannot be installed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
jobs=$(nproc)

run() {  # run <build dir> <sanitizer> [ctest args...]
  local dir=$1 san=$2; shift 2
  echo "==== build $dir (sanitizer: ${san:-none})"
  local bench=OFF  # the bench's own allocation counting cannot run beside a sanitizer
  [ -n "$san" ] || bench=ON
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_TESTS=ON -DORVANE_SANITIZE="$san" \
    -DORVANE_BUILD_BENCH="$bench" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "==== test $dir"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@")
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run build/test ""
run build/asan asan
run build/tsan tsan
bash scripts/fuzz.sh
# skippable COMMAND...: fails the run unless the command passes or is skipped (77).
skippable() {
  local rc=0
  "$@" || rc=$?
  [ "$rc" -eq 0 ] || [ "$rc" -eq 77 ] || exit "$rc"
}
echo "==== Debian packages"
skippable bash tests/packaging/deb_test.sh
echo "==== cross build for armhf, the suite under qemu-user"
skippable bash scripts/cross_test.sh armhf
