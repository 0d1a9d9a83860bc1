#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
set -euo pipefail
# The build itself (libsoup 3 for the simulator's console); --tests adds
# GoogleTest, clang (for libFuzzer), abigail-tools (the ABI check), Google
# Benchmark (the bench's smoke run), mandoc (the manual pages' check),
# chromium (the console's browser test), and node with npm where they are not
# on PATH already; --bench adds Google Benchmark and strace (the bench's
# counts); --packaging adds the Debian packaging tools, lintian and what the
# packages' smoke test uses.
need=(build-essential cmake pkg-config libcjson-dev libglib2.0-dev libsoup-3.0-dev libjs-chart.js)  # Chart.js: the console's charts
case "${1:-}" in
  --tests)
    need+=(libgtest-dev googletest clang libclang-rt-dev abigail-tools libbenchmark-dev mandoc man-db chromium)
    command -v node >/dev/null && command -v npm >/dev/null || need+=(nodejs npm) ;;
  --bench) need+=(libbenchmark-dev strace) ;;
  --packaging) need+=(dpkg-dev debhelper lintian bash-completion man-db libsoup-3.0-dev) ;;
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
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
