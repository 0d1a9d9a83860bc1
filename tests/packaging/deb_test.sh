#!/usr/bin/env bash
# The Debian packages from a copy of the tree: built with dpkg-buildpackage,
# clean under lintian, installed (as root with apt-get, else unpacked into a
# throw-away root), the autopkgtest smoke test run against them, then purged
# with nothing of theirs left. Skipped (77) where the Debian tools cannot be
# installed. It installs into the system: run it on its own, never beside
# other tests (scripts/test.sh runs it after the suites).
#   ORVANE_DEB_TEST_ROOT=throwaway   unpacks even as root
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
packages=(liborvane-resource0 liborvane-resource-dev orvane-thing-sim orvane-resource-examples liborvane-resource-doc)
tools=(dpkg-buildpackage dh lintian)
WORK=$(mktemp -d)
installed=()
failures=0
cleanup() {
  [ ${#installed[@]} -eq 0 ] || apt-get purge -y -qq "${installed[@]}" >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
ok() { echo "ok   - $1"; }
bad() { echo "FAIL - $1"; failures=$((failures + 1)); }
finish() { [ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }; echo "all checks passed"; exit 0; }
have_tools() { for t in "${tools[@]}"; do command -v "$t" >/dev/null || return 1; done; }

if ! have_tools && ! bash "$root/scripts/deps.sh" --packaging >"$WORK/deps.out" 2>&1 || ! have_tools; then
  echo "SKIP: the Debian packaging tools (${tools[*]}) are missing and could not be installed:"
  tail -n 5 "$WORK/deps.out" 2>/dev/null
  exit 77
fi

echo "# built from a copy of the tree"
mkdir -p "$WORK/src"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$root" && git ls-files -co --exclude-standard -z | tar --null -cf - -T -) | tar -xf - -C "$WORK/src"
else
  tar -C "$root" --exclude=./build -cf - . | tar -xf - -C "$WORK/src"
fi
if (cd "$WORK/src" && dpkg-buildpackage -b -us -uc -j"$(nproc)") >"$WORK/build.log" 2>&1; then
  ok "dpkg-buildpackage -b -us -uc"
else
  bad "dpkg-buildpackage -b -us -uc"; tail -n 40 "$WORK/build.log"; finish
fi
debs=()
for p in "${packages[@]}"; do
  deb=$(ls "$WORK"/"${p}"_*.deb 2>/dev/null | head -n 1)
  if [ -n "$deb" ]; then debs+=("$deb"); else bad "package $p built"; fi
done
[ "$failures" -eq 0 ] && ok "the packages: ${packages[*]}"
if lintian --fail-on error,warning "$WORK"/*.changes >"$WORK/lintian.out" 2>&1; then
  ok "lintian: no error, no warning"
else
  bad "lintian"; cat "$WORK/lintian.out"
fi

echo "# a symbol the library no longer has fails the package build"
symbols=$WORK/src/debian/liborvane-resource0.symbols
cp "$symbols" "$WORK/symbols.kept"
awk '!done && /^ [a-z]/ { lost = $0; sub(/^ [a-z_0-9]+@/, " orvane_symbol_since_removed@", lost); print lost; done = 1 } { print }' \
  "$WORK/symbols.kept" >"$symbols"
if (cd "$WORK/src" && debian/rules binary) >"$WORK/symbols.log" 2>&1; then
  bad "the build with a symbol missing from the library succeeded"
elif grep -q "MISSING.*orvane_symbol_since_removed" "$WORK/symbols.log"; then
  ok "dpkg-gensymbols stops it, naming the symbol"
else
  bad "the build failed for another reason"; tail -n 20 "$WORK/symbols.log"
fi
cp "$WORK/symbols.kept" "$symbols"

# On the system only as root and where none of them is installed yet: the
# purge at the end must not take away a user's own installation.
mode=throwaway
if [ "$(id -u)" -eq 0 ] && [ "${ORVANE_DEB_TEST_ROOT:-}" != throwaway ] &&
   ! dpkg-query -W "${packages[@]}" 2>/dev/null | grep -q '[0-9]'; then
  mode=system
fi
echo "# installed ($mode)"
if [ "$mode" = system ]; then
  export DEBIAN_FRONTEND=noninteractive
  if apt-get install -y -qq --no-install-recommends "${debs[@]}" >"$WORK/install.out" 2>&1; then
    installed=("${packages[@]}"); ok "apt-get install ./*.deb"
  else
    bad "apt-get install ./*.deb"; cat "$WORK/install.out"; finish
  fi
  for p in "${packages[@]}"; do dpkg -L "$p" >>"$WORK/files"; done
  smoke_env=()
else
  for deb in "${debs[@]}"; do dpkg -x "$deb" "$WORK/root"; done
  ok "unpacked into a throw-away root"
  smoke_env=(ORVANE_SMOKE_ROOT="$WORK/root")
fi

echo "# the autopkgtest smoke test"
if (cd "$WORK/src" && env "${smoke_env[@]}" bash debian/tests/smoke) >"$WORK/smoke.out" 2>&1; then
  ok "debian/tests/smoke ($(grep -c '^ok' "$WORK/smoke.out") checks)"
else
  bad "debian/tests/smoke"; cat "$WORK/smoke.out"
fi

if [ "$mode" = system ]; then
  echo "# purged"
  if apt-get purge -y -qq "${packages[@]}" >"$WORK/purge.out" 2>&1; then
    installed=(); ok "apt-get purge"
  else
    bad "apt-get purge"; cat "$WORK/purge.out"
  fi
  left=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | grep -v 'not-installed' || true)
  [ -z "$left" ] && ok "dpkg knows none of them" || { bad "dpkg still knows them"; echo "$left"; }
  # Every file is gone; a folder may stay only while something else is in it.
  stale=$(sort -u "$WORK/files" | while read -r path; do
    if [ -L "$path" ] || [ -f "$path" ]; then echo "$path"
    elif [ -d "$path" ] && [ -z "$(ls -A "$path")" ]; then echo "$path (empty folder)"; fi
  done)
  [ -z "$stale" ] && ok "nothing of theirs is left" || { bad "left behind"; echo "$stale"; }
fi
finish
