#!/usr/bin/env bash
# The README's table of build settings names every ORVANE_ setting of the
# build (each option() and cache entry of the CMake files), and names none
# the build no longer has.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 1
defined=$(find . \( -name 'build*' -o -name node_modules -o -name .git \) -prune -o \
    \( -name CMakeLists.txt -o -path './cmake/*.cmake' \) -print |
  xargs sed -nE -e 's/^[[:space:]]*option\((ORVANE_[A-Z0-9_]+)[[:space:]].*/\1/p' \
                -e 's/^[[:space:]]*set\((ORVANE_[A-Z0-9_]+)[[:space:]].*[[:space:]]CACHE[[:space:]].*/\1/p' | sort -u)
table=$(sed -n '/^### Build settings/,/^#/p' README.md | sed -nE 's/^\| `(ORVANE_[A-Z0-9_]+)` \|.*/\1/p' | sort -u)
failures=0
for name in $defined; do
  grep -qx "$name" <<<"$table" && echo "ok   - $name is in the table" ||
    { echo "FAIL - $name is not in the README's table of build settings"; failures=$((failures + 1)); }
done
for name in $table; do
  grep -qx "$name" <<<"$defined" ||
    { echo "FAIL - the table names $name, which no CMake file sets"; failures=$((failures + 1)); }
done
[ -n "$defined" ] || { echo "FAIL - no setting found in the CMake files"; exit 1; }
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
