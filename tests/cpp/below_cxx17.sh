#!/usr/bin/env bash
# Including the binding as C++14 fails with exactly one error, the binding's
# own #error naming C++17, and nothing else from the binding's headers.
#   below_cxx17.sh CXX -I... [-I...]
set -uo pipefail
cxx=$1; shift
src=$(mktemp --suffix=.cc); trap 'rm -f "$src"' EXIT
printf '#include <orvane/resource.hpp>\nint main() { return 0; }\n' >"$src"
out=$("$cxx" -std=c++14 "$@" -fsyntax-only "$src" 2>&1) && { echo "compiled as C++14"; exit 1; }
errors=$(grep -c 'error:' <<<"$out")
if [ "$errors" -ne 1 ] || ! grep -q '#error.*needs C++17' <<<"$out"; then
  echo "expected one #error naming C++17, got:"; echo "$out"; exit 1
fi
echo "one clear error below C++17"
