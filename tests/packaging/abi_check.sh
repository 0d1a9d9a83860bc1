#!/usr/bin/env bash
# The shared object's ABI against the checked-in baseline of its
# architecture (abi/<Debian architecture>.abi: sizes and alignments differ
# between them): any change of the exported functions or of the public types
# they reach fails, and so does an addition until the baseline is updated on
# purpose:
#   bash tests/packaging/abi_check.sh BUILD_DIR --update
# The comparison needs the library's debug information (a RelWithDebInfo or
# Debug build); without it, or for an architecture with no baseline, the
# check is skipped (exit 77).
set -euo pipefail
build=${1:?usage: abi_check.sh BUILD_DIR [--update]}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
lib=$build/src/liborvane-resource.so
# The Debian name of the library's architecture, read off its ELF header.
arch_of() {
  local header
  header=$(readelf -h "$1")
  case "$(sed -nE 's/^ *Machine: *//p' <<<"$header")" in
    *X86-64) echo amd64 ;;
    AArch64) echo arm64 ;;
    ARM) if grep -q 'hard-float ABI' <<<"$header"; then echo armhf; else echo armel; fi ;;
    *) sed -nE 's/^ *Machine: *//p' <<<"$header" ;;
  esac
}
arch=$(arch_of "$lib")
baseline=$here/abi/$arch.abi
headers=(--headers-dir "$root/include" --headers-dir "$build/generated-public")

if ! command -v abidiff >/dev/null || ! command -v abidw >/dev/null; then
  echo "SKIP: abigail-tools is not installed (bash scripts/deps.sh --tests installs it)"
  exit 77
fi
if ! readelf -S "$lib" | grep -q '\.debug_info'; then
  echo "SKIP: $lib has no debug information to compare"
  exit 77
fi
if [ "${2:-}" != "--update" ] && [ ! -f "$baseline" ]; then
  echo "SKIP: no ABI baseline for $arch: the baselines in tests/packaging/abi hold only the architectures they were recorded on"
  echo "  record one for $arch with: bash tests/packaging/abi_check.sh BUILD_DIR --update"
  exit 77
fi
if [ "${2:-}" = "--update" ]; then
  abidw --no-corpus-path --no-comp-dir-path --short-locs --drop-private-types --drop-undefined-syms "${headers[@]}" --out-file "$baseline" "$lib"
  echo "baseline written: $baseline"
  exit 0
fi
rc=0
report=$(abidiff --headers-dir2 "$root/include" --headers-dir2 "$build/generated-public" \
  "$baseline" "$lib") || rc=$?
# abidiff's bits: 1 error, 2 usage, 4 a change, 8 an incompatible change.
if [ "$rc" -ne 0 ] || grep -qE '[1-9][0-9]* Added' <<<"$report"; then
  echo "$report"
  echo "the ABI differs from the baseline (exit $rc); if that is intended, update it:"
  echo "  bash tests/packaging/abi_check.sh BUILD_DIR --update"
  exit 1
fi
echo "ABI as in the $arch baseline: $(grep -c '<elf-symbol ' "$baseline") symbols"
