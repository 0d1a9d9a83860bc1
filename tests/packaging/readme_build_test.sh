#!/usr/bin/env bash
# The README's build steps, run exactly as written in a copy of the tree, on
# this machine, where the test command has installed GoogleTest and Google
# Benchmark: the build builds what the README says (the library, the
# simulator, the samples) and neither the tests nor the bench, configure says
# how to ask for the tests, and the install lands in $HOME/.local.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/readme_samples.sh"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
. "$here/../scripts/check_lib.sh"

mkdir -p "$WORK/src" "$WORK/home"
(cd "$root" && git ls-files -co --exclude-standard -z | xargs -0 tar cf - 2>/dev/null) | tar xf - -C "$WORK/src"

steps=$(readme_sample "build steps")
[ -n "$steps" ] || { bad "the README has its build steps"; exit 1; }
if (cd "$WORK/src" && HOME=$WORK/home bash -euo pipefail -c "$steps") \
     >"$WORK/steps.out" 2>&1; then
  ok "the README's build steps run as written"
else
  bad "the README's build steps run as written"; tail -n 40 "$WORK/steps.out"
fi
if grep -q "Tests: not built (-DORVANE_BUILD_TESTS=ON builds them" "$WORK/steps.out"; then
  ok "configure says the tests are left out, and how to build them"
else
  bad "configure says the tests are left out, and how to build them"
fi
# The build folder the README names: no test program, no test, no bench.
built=$WORK/src/build
if [ -f "$built/CMakeCache.txt" ] && [ ! -e "$built/tests" ] && [ ! -e "$built/bench" ] &&
   [ ! -e "$built/CTestTestfile.cmake" ]; then
  ok "neither the tests nor the bench are built"
else
  bad "neither the tests nor the bench are built"; ls "$built"
fi
if [ -f "$WORK/home/.local/lib/liborvane-resource.so.0" ] && [ -x "$WORK/home/.local/bin/orvane-thing-sim" ]; then
  ok "the library and the simulator are installed in \$HOME/.local"
else
  bad "the library and the simulator are installed in \$HOME/.local"
fi
finish
