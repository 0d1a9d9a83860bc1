#!/usr/bin/env bash
# The README's build steps, run exactly as written in a copy of the tree, on a
# machine as fresh as this one can pretend to be: GoogleTest and Google
# Benchmark hidden from CMake. The configure must succeed and say that the
# tests are left out, and the install must land in $HOME/.local.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/readme_samples.sh"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILURES=0
ok() { echo "ok   - $1"; }
bad() { echo "FAIL - $1"; FAILURES=$((FAILURES + 1)); }

mkdir -p "$WORK/src" "$WORK/home"
(cd "$root" && git ls-files -co --exclude-standard -z | xargs -0 tar cf - 2>/dev/null) | tar xf - -C "$WORK/src"
# A toolchain file is read by project(), before any find_package: it is the
# one way to hide packages from the README's own commands.
printf 'set(CMAKE_DISABLE_FIND_PACKAGE_GTest ON)\nset(CMAKE_DISABLE_FIND_PACKAGE_benchmark ON)\n' >"$WORK/fresh.cmake"

steps=$(readme_sample "build steps")
[ -n "$steps" ] || { bad "the README has its build steps"; exit 1; }
if (cd "$WORK/src" && HOME=$WORK/home CMAKE_TOOLCHAIN_FILE=$WORK/fresh.cmake bash -euo pipefail -c "$steps") \
     >"$WORK/steps.out" 2>&1; then
  ok "the README's build steps run as written"
else
  bad "the README's build steps run as written"; tail -n 40 "$WORK/steps.out"
fi
if grep -q "GoogleTest not found: the tests are not built" "$WORK/steps.out"; then
  ok "configure says the tests are left out"
else
  bad "configure says the tests are left out"
fi
if [ -f "$WORK/home/.local/lib/liborvane-resource.so.0" ] && [ -x "$WORK/home/.local/bin/orvane-thing-sim" ]; then
  ok "the library and the simulator are installed in \$HOME/.local"
else
  bad "the library and the simulator are installed in \$HOME/.local"
fi
[ "$FAILURES" -eq 0 ] || { echo "$FAILURES check(s) failed"; exit 1; }
echo "all checks passed"
