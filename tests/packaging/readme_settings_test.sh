#!/usr/bin/env bash
# The README's table of build settings names every ORVANE_ setting of the
# build (each option() and cache entry of the CMake files), and names none
# the build no longer has.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 1
. tests/scripts/check_lib.sh
defined=$(find . \( -name 'build*' -o -name node_modules -o -name .git \) -prune -o \
    \( -name CMakeLists.txt -o -path './cmake/*.cmake' \) -print |
  xargs sed -nE -e 's/^[[:space:]]*option\((ORVANE_[A-Z0-9_]+)[[:space:]].*/\1/p' \
                -e 's/^[[:space:]]*set\((ORVANE_[A-Z0-9_]+)[[:space:]].*[[:space:]]CACHE[[:space:]].*/\1/p' | sort -u)
table=$(sed -n '/^### Build settings/,/^#/p' README.md | sed -nE 's/^\| `(ORVANE_[A-Z0-9_]+)` \|.*/\1/p' | sort -u)
for name in $defined; do
  if grep -qx "$name" <<<"$table"; then ok "$name is in the table"; else
    bad "$name is not in the README's table of build settings"; fi
done
for name in $table; do
  grep -qx "$name" <<<"$defined" || bad "the table names $name, which no CMake file sets"
done
[ -n "$defined" ] || { echo "FAIL - no setting found in the CMake files"; exit 1; }
finish
