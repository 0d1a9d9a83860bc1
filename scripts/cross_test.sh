#!/usr/bin/env bash
# The suite built for an ARM board with Debian's cross compilers and run
# under qemu-user: 32-bit armhf by default, where size, alignment and timing
# faults show that the build machine hides; `cross_test.sh arm64` for the
# other. One RelWithDebInfo build, no sanitizer. Then the Debian packages for
# ARCH, built as a cross build (dpkg-buildpackage -a ARCH -Pcross, nocheck)
# from a copy of the tree, and checked with lintian. It installs what it
# needs (scripts/deps.sh --cross ARCH, --packaging) and is skipped (77) only
# where those packages cannot be had.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-armhf}
case "$arch" in
  armhf) triplet=arm-linux-gnueabihf ;;
  arm64) triplet=aarch64-linux-gnu ;;
  *) echo "usage: cross_test.sh [armhf|arm64]" >&2; exit 2 ;;
esac
work=$(mktemp -d)
log=$work/deps.log
trap 'rm -rf "$work"' EXIT
if ! { bash scripts/deps.sh --cross "$arch" && bash scripts/deps.sh --packaging; } >"$log" 2>&1; then
  echo "SKIP: the $arch cross packages cannot be installed here (bash scripts/deps.sh --cross $arch):"
  tail -n 5 "$log"
  exit 77
fi
jobs=$(nproc)
dir=build/cross-$arch
echo "==== build $dir for $arch (cmake/toolchains/$triplet.cmake)"
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$triplet.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_TESTS=ON >/dev/null
cmake --build "$dir" -j "$jobs"
echo "==== test $dir under qemu-user"
(cd "$dir" && ctest --output-on-failure -j "$jobs")

echo "==== Debian packages for $arch (dpkg-buildpackage -a $arch -Pcross, nocheck)"
mkdir -p "$work/src"
if git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files -co --exclude-standard -z | tar --null -cf - -T - | tar -xf - -C "$work/src"
else
  tar --exclude=./build --exclude='./build-*' -cf - . | tar -xf - -C "$work/src"
fi
(cd "$work/src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -a "$arch" -Pcross -b -us -uc) \
  >"$work/deb.log" 2>&1 || { tail -n 40 "$work/deb.log"; echo "the $arch packages did not build"; exit 1; }
machine=$(readelf -h "$dir/src/liborvane-resource.so" | sed -nE 's/^ *Machine: *//p')
for deb in "$work"/*.deb; do
  name=$(basename "$deb")
  [ "$(dpkg-deb -f "$deb" Architecture)" = all ] && continue
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || { echo "$name is not for $arch"; exit 1; }
  rm -rf "$work/x" && dpkg-deb -x "$deb" "$work/x"
  while IFS= read -r -d '' file; do  # readelf reads ELF files only: others give no machine
    elf=$(readelf -h "$file" 2>/dev/null | sed -nE 's/^ *Machine: *//p' || true)
    [ -z "$elf" ] || [ "$elf" = "$machine" ] || { echo "$name: ${file#"$work/x"} is for $elf, not $machine"; exit 1; }
  done < <(find "$work/x" -type f -print0)
  echo "ok   - $name: $arch, its programs and libraries for $machine"
done
if lintian --fail-on error,warning "$work"/*.changes >"$work/lintian.out" 2>&1; then
  echo "ok   - lintian: no error, no warning in the $arch packages"
else
  cat "$work/lintian.out"; echo "lintian found errors or warnings in the $arch packages"; exit 1
fi
