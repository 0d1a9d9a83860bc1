#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
set -euo pipefail
# The build itself (libsoup 3 and Chart.js for the simulator's console, lowdown for the
# manual pages); --tests adds
# GoogleTest, clang (for libFuzzer), abigail-tools (the ABI check), Google
# Benchmark (the bench's smoke run), mandoc (the manual pages' check),
# chromium (the console's browser test), and node with npm where they are not
# on PATH already; --bench adds Google Benchmark, strace and valgrind (the
# bench's counts); --packaging adds the Debian packaging tools, lintian and what the
# packages' smoke test uses; --cross ARCH (armhf, arm64) adds Debian's cross
# compilers for ARCH, qemu-user and ARCH's libraries the build and the tests
# link, enabling ARCH in dpkg first (libsoup's ARCH package cannot be had
# beside the build machine's: a cross build has no console).
need=(build-essential cmake pkg-config libcjson-dev libglib2.0-dev libsoup-3.0-dev lowdown
      libjs-chart.js)
case "${1:-}" in
  --tests)
    need+=(libgtest-dev googletest clang libclang-rt-dev abigail-tools libbenchmark-dev mandoc man-db chromium)
    command -v node >/dev/null && command -v npm >/dev/null || need+=(nodejs npm) ;;
  --bench) need+=(libbenchmark-dev strace valgrind) ;;
  --packaging) need+=(dpkg-dev debhelper lintian bash-completion man-db libsoup-3.0-dev) ;;
  --cross)
    arch=${2:?usage: deps.sh --cross ARCH}
    need+=("crossbuild-essential-$arch" qemu-user)
    for p in libc6 libstdc++6 libcjson-dev libglib2.0-dev libgtest-dev; do need+=("$p:$arch"); done ;;
esac
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ -n "${arch:-}" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  $sudo dpkg --add-architecture "$arch"
fi
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
