#!/usr/bin/env bash
# The version is set once, in project(... VERSION ...): the generated header,
# the library at run time, the simulator, the manual pages, NEWS.md and the
# Debian changelog all say the same; and the Debian symbols file lists
# exactly the symbols the version script exports.
set -uo pipefail
build=${1:?usage: version_test.sh BUILD_DIR HEADER_C_CHECK}
check_program=${2:?usage: version_test.sh BUILD_DIR HEADER_C_CHECK}
root=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$build
. "$root/tests/scripts/target_lib.sh"
. "$root/tests/packaging/interface_names.sh"
. "$root/tests/scripts/check_lib.sh"

version=$(sed -nE 's/^project\(orvane-resource VERSION ([0-9]+\.[0-9]+\.[0-9]+).*/\1/p' "$root/CMakeLists.txt")
same "CMakeLists.txt sets one version" 1 "$(wc -w <<<"$version")"
header=$(sed -nE 's/^#define ORVANE_RESOURCE_VERSION_(MAJOR|MINOR|PATCH) ([0-9]+)$/\2/p' \
  "$build/generated-public/orvane_resource_version.h" | paste -sd.)
same "the generated header" "$version" "$header"
same "the library at run time" "$version" "$("$(on_target "$check_program")" --version)"
if [ -x "$build/tools/thing-sim/orvane-thing-sim" ]; then
  same "the simulator" "orvane-thing-sim $version" "$("$(on_target "$build/tools/thing-sim/orvane-thing-sim")" --version)"
fi
same "the shared object's file" "liborvane-resource.so.$version" \
  "$(basename "$(readlink -f "$build/src/liborvane-resource.so")")"
same "the soname follows the major version" "liborvane-resource.so.${version%%.*}" \
  "$(readelf -d "$build/src/liborvane-resource.so" | sed -nE 's/.*\(SONAME\).*\[(.*)\]/\1/p')"
pages=$(find "$build/man" -type f -name '*.[13]')
same "every manual page names its version" "$(printf '%s\n' "$pages" | wc -l)" \
  "$(printf '%s\n' "$pages" | xargs grep -lE '^\.TH .*"orvane-resource [0-9.]+"' | wc -l)"
same "the manual pages" "$version" \
  "$(printf '%s\n' "$pages" | xargs sed -nE 's/^\.TH .*"orvane-resource ([0-9.]+)".*/\1/p' | sort -u | xargs)"
same "NEWS.md has this version's entry" 1 "$(grep -cE "^## $version \(" "$root/NEWS.md")"
same "NEWS.md's latest entry is this version" "$version" \
  "$(sed -nE 's/^## ([0-9]+\.[0-9]+\.[0-9]+) \(.*/\1/p' "$root/NEWS.md" | head -n 1)"
same "debian/changelog's latest entry" "$version" \
  "$(sed -nE '1s/^orvane-resource \(([^)]+)\).*/\1/p' "$root/debian/changelog")"
same "the Debian library package carries the soname's major" "liborvane-resource${version%%.*}" \
  "$(sed -nE 's/^Package: (liborvane-resource[0-9]+)$/\1/p' "$root/debian/control")"

symbols=$root/debian/liborvane-resource${version%%.*}.symbols
node=$(script_node "$root/src/exports.map")
same "the symbols file lists what the version script exports" \
  "$(script_names "$root/src/exports.map" | sort)" \
  "$(sed -nE "s/^ ([a-z_][a-z0-9_]*)@$node .*/\1/p" "$symbols" | sort)"
echo "version $version"
finish
