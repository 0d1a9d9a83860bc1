#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
set -euo pipefail
# The build itself; --tests adds GoogleTest, clang (for libFuzzer) and
# abigail-tools (the ABI check).
need=(build-essential cmake pkg-config libcjson-dev libglib2.0-dev)
[ "${1:-}" = "--tests" ] && need+=(libgtest-dev googletest clang libclang-rt-dev abigail-tools)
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
