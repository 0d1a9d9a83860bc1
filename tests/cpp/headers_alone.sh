#!/usr/bin/env bash
# Each public header of the binding compiles on its own, as C++17 and C++20,
# under strict warnings, with the given compiler and with clang++ and g++
# when they are installed too.
#   headers_alone.sh CXX -I... [-I...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cxx=$1; shift
compilers=("$cxx")
for other in g++ clang++; do command -v "$other" >/dev/null && compilers+=("$other"); done
src=$(mktemp --suffix=.cc); trap 'rm -f "$src"' EXIT
failures=0
for header in "$here"/../../include/orvane/*.hpp; do
  name=orvane/$(basename "$header")
  printf '#include <%s>\n' "$name" >"$src"
  for c in "${compilers[@]}"; do
    for std in c++17 c++20; do
      if ! out=$("$c" -std=$std -Wall -Wextra -Werror -pedantic -Wshadow -Wold-style-cast "$@" \
                 -fsyntax-only "$src" 2>&1); then
        echo "FAIL - $name alone with $c -std=$std"; echo "$out"; failures=$((failures + 1))
      fi
    done
  done
done
[ "$failures" -eq 0 ] && echo "every header compiles alone with ${compilers[*]}"
exit "$failures"
