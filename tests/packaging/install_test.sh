#!/usr/bin/env bash
# An installation as an application developer meets it: the layout, the
# pkg-config file, the README's sample built both ways the README shows (with
# the README's own commands, the prefix put in for $HOME/.local), run against
# the simulator, then the uninstall target.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/../scripts/sim_lib.sh" "$1"
. "$here/readme_samples.sh"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"; }
PREFIX=$WORK/prefix
LIBDIR=$PREFIX/lib

echo "# the installation's layout"
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.out" 2>&1 ||
  { bad "cmake --install"; cat "$WORK/install.out"; finish; }
same "the public library folder holds only the library" \
  "liborvane-resource.so liborvane-resource.so.0 liborvane-resource.so.0.1.0" \
  "$(find "$LIBDIR" -maxdepth 1 ! -type d -printf '%f\n' | sort | xargs)"
same "the stand-ins are in the library's private folder, without link names" \
  "libdlog.so.0 libdlog.so.0.1.0 liblast-result.so.0 liblast-result.so.0.1.0 libpackage-info.so.0 libpackage-info.so.0.1.0 librpc-port.so.0 librpc-port.so.0.1.0" \
  "$(find "$LIBDIR/orvane-resource" ! -type d -printf '%f\n' | sort | xargs)"
same "the library finds them through its RUNPATH" '[$ORIGIN/orvane-resource]' \
  "$(readelf -d "$LIBDIR/liborvane-resource.so.0" | sed -nE 's/.*\(RUNPATH\).*: (.*)/\1/p')"
check "the version header is installed beside the public header" \
  test -f "$PREFIX/include/orvane_resource_version.h"

echo "# manual pages, completion and documents"
DOC=$PREFIX/share/doc/orvane-resource
check "the manual pages" test -f "$PREFIX/share/man/man1/orvane-thing-sim.1" -a -f "$PREFIX/share/man/man3/orvane-resource.3"
same "man finds a function's page under a name it shares a page with" "ORVANE_RESOURCE_INITIALIZE" \
  "$(MANPATH=$PREFIX/share/man MANWIDTH=80 man 3 orvane_resource_deinitialize 2>/dev/null | sed -n '1s/(.*//p')"
check "the completion, under the name of the command" test -f "$PREFIX/share/bash-completion/completions/orvane-thing-sim"
# links FILE: the relative links of a Markdown file, one a line.
links() { grep -oE '\]\([A-Za-z0-9_./-]+\)' "$1" | sed -E 's/^\]\((.*)\)$/\1/' | sort -u; }
check "the installed README links documents" test -n "$(links "$DOC/README.md")"
for doc in "$DOC/README.md" "$DOC"/docs/*.md "$DOC"/docs/api/*.md; do
  for target in $(links "$doc"); do
    check "${doc#"$DOC"/} links $target, installed beside it" test -f "$(dirname "$doc")/$target"
  done
done

echo "# the pkg-config file"
export PKG_CONFIG_PATH=$LIBDIR/pkgconfig
pc=$LIBDIR/pkgconfig/orvane-resource.pc
same "its prefix is the install prefix" "prefix=$PREFIX" "$(grep '^prefix=' "$pc")"
same "GLib is required, nothing else: the library is shared only" \
  "Requires: glib-2.0" "$(grep -E '^Requires' "$pc" | paste -sd'|')"
check "cJSON is named nowhere" bash -c '! grep -qi cjson "$1"' _ "$pc"
flags=$(pkg-config --cflags --libs orvane-resource)
check "no run path in its flags" bash -c '! grep -q rpath <<<"$1"' _ "$flags"
check "no doubled slashes in its flags ($flags)" bash -c '! grep -q "//" <<<"$1"' _ "$flags"
same "it gives the version" "$(cache_value CMAKE_PROJECT_VERSION)" "$(pkg-config --modversion orvane-resource)"

echo "# the CMake package"
targets=$(cat "$LIBDIR"/cmake/orvane-resource/orvane-resource-targets*.cmake)
same "it exports only orvane::orvane-resource" "orvane::orvane-resource" \
  "$(sed -nE 's/^add_library\(([^ ]+) .*/\1/p' <<<"$targets" | xargs)"
check "it names no stand-in" bash -c '! grep -qE "rpc-port|dlog|package-info|last-result" <<<"$1"' _ "$targets"

echo "# the README's sample, built with pkg-config and with CMake"
mkdir -p "$WORK/pc" "$WORK/cm"
readme_sample app.c >"$WORK/pc/app.c"
cp "$WORK/pc/app.c" "$WORK/cm/app.c"
readme_sample CMakeLists.txt >"$WORK/cm/CMakeLists.txt"
# shellcheck disable=SC2086
cc() { "$CC" -Wall -Wextra -Werror $san_flags "$@"; }
export -f cc
export CC san_flags
built() {  # built DIR SAMPLE: runs the README's commands of SAMPLE in DIR
  (cd "$1" && HOME_LOCAL=$PREFIX bash -euo pipefail -c "$(readme_sample "$2" | sed 's|\$HOME/\.local|$HOME_LOCAL|g')") \
    >"$1/build.out" 2>&1
}
if built "$WORK/pc" "pkg-config build"; then ok "pkg-config build"; else bad "pkg-config build"; cat "$WORK/pc/build.out"; fi
export CFLAGS="$san_flags" LDFLAGS="$san_flags"
if built "$WORK/cm" "CMake build"; then ok "CMake build"; else bad "CMake build"; cat "$WORK/cm/build.out"; fi
unset CFLAGS LDFLAGS

for app in "$WORK/pc/app" "$WORK/cm/build/app"; do
  name=${app#"$WORK"/}
  same "$name loads the stand-ins from the private folder" "$LIBDIR/orvane-resource/librpc-port.so.0" \
    "$(target_ldd "$app" | sed -nE 's/^[[:space:]]*librpc-port\.so\.0 => ([^ ]*) .*/\1/p' | xargs realpath -s)"
  same "$name without a service: exit 1, the reason in words" \
    "1|cannot connect: not supported (thing service not installed)" \
    "$(exit_of "$(on_target "$app")")|$(grep -v '^[EWID]/' "$WORK/err")"
done
start_sim
for app in "$WORK/pc/app" "$WORK/cm/build/app"; do
  same "${app#"$WORK"/} with the simulator: what the README shows" "0|$(readme_sample "app.c output")" \
    "$(exit_of "$(on_target "$app")")|$(cat "$WORK/out")"
done

echo "# the installed examples, built with their own CMake file"
flags="-Wall -Wextra -Werror $san_flags"
if cmake -S "$DOC/examples" -B "$WORK/examples" -DCMAKE_PREFIX_PATH="$PREFIX" \
     -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
     -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$san_flags" \
     >"$WORK/examples.out" 2>&1 && cmake --build "$WORK/examples" >>"$WORK/examples.out" 2>&1; then
  ok "cmake -S $DOC/examples builds the three samples"
else
  bad "cmake -S $DOC/examples builds the three samples"; cat "$WORK/examples.out"
fi
light=$(on_target "$WORK/examples/orvane-sample-light")
"$light" >"$WORK/light.out" 2>&1 &
STARTED+=($!)
"$SIM" wait set_request_cb >/dev/null || bad "the light built from them registers its request handler"
same "the light built from them answers a read" '{"result":true,"uri":"/light/1/brightness","payload":{"brightness":50}}' \
  "$("$SIM" request --type get --uri /light/1/brightness | sed -E 's/"req_id":[0-9]+,//')"

echo "# uninstall"
# A second install over the first finds the folders there: the first one made them.
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.out" 2>&1 || { bad "a second install"; cat "$WORK/install.out"; }
cmake --build "$BUILD" --target uninstall >"$WORK/uninstall.out" 2>&1 ||
  { bad "the uninstall target"; cat "$WORK/uninstall.out"; }
same "nothing is left, not even the folders the first install made" "" "$(find "$PREFIX" -mindepth 1)"

echo "# a staged install's uninstall leaves a real prefix of the same name untouched"
REAL=$WORK/real
mkdir -p "$REAL/share/man/man1" && touch "$REAL/share/man/man1/other.1"
listing() { (cd "$1" && find . | sort); }
pristine=$(listing "$REAL")
cmake --install "$BUILD" --prefix "$REAL" >"$WORK/real.out" 2>&1 || { bad "the real install"; cat "$WORK/real.out"; }
before=$(listing "$REAL")
stage_install() {
  DESTDIR=$WORK/stage cmake --install "$BUILD" --prefix "$REAL" >"$WORK/stage.out" 2>&1 ||
    { bad "a staged install"; cat "$WORK/stage.out"; }
}
uninstall() {  # uninstall [DESTDIR]
  (if [ $# -gt 0 ]; then export DESTDIR=$1; fi
   cmake --build "$BUILD" --target uninstall) >"$WORK/uninstall.out" 2>&1
}
stage_install
uninstall "$WORK/stage" || { bad "DESTDIR=stage uninstall"; cat "$WORK/uninstall.out"; }
same "the stage is empty" "" "$(find "$WORK/stage$REAL" -mindepth 1)"
same "the real prefix is as it was" "$before" "$(listing "$REAL")"
stage_install
uninstall || { bad "uninstall without DESTDIR after a staged install"; cat "$WORK/uninstall.out"; }
same "without DESTDIR it removes the stage it installed" "" "$(find "$WORK/stage$REAL" -mindepth 1)"
same "and leaves the real prefix as it was" "$before" "$(listing "$REAL")"
stage_install
if uninstall "$WORK/elsewhere"; then bad "another DESTDIR than the install's is refused"; else
  ok "another DESTDIR than the install's is refused"; fi
check "  naming the installs there are" grep -qF "DESTDIR=\"$WORK/stage\", prefix $REAL" "$WORK/uninstall.out"
check "and the stage is left as it was" test -f "$WORK/stage$REAL/include/orvane_resource.h"
same "and the real prefix too" "$before" "$(listing "$REAL")"

echo "# after a staged install and its uninstall, uninstall removes the real install, all of it"
uninstall "$WORK/stage" || { bad "DESTDIR=stage uninstall"; cat "$WORK/uninstall.out"; }
stage_install
uninstall "$WORK/stage" || { bad "DESTDIR=stage uninstall"; cat "$WORK/uninstall.out"; }
same "the stage is empty" "" "$(find "$WORK/stage$REAL" -mindepth 1)"
uninstall || { bad "uninstall after the staged one"; cat "$WORK/uninstall.out"; }
same "the real prefix holds only what it held before the install, share/doc too" "$pristine" "$(listing "$REAL")"
if uninstall; then bad "with every install removed, another uninstall is refused"; else
  ok "with every install removed, another uninstall is refused"; fi
check "  and says there is nothing to uninstall" grep -q "Nothing to uninstall" "$WORK/uninstall.out"

echo "# a staged install (DESTDIR) names the final prefix"
DESTDIR=$WORK/stage cmake --install "$BUILD" --prefix /opt/orvane >"$WORK/stage.out" 2>&1 ||
  { bad "a staged install"; cat "$WORK/stage.out"; }
same "prefix of the staged pkg-config file" "prefix=/opt/orvane" \
  "$(grep '^prefix=' "$WORK/stage/opt/orvane/lib/pkgconfig/orvane-resource.pc")"
finish
