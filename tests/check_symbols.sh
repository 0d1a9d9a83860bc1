#!/usr/bin/env bash
# The shared object exports exactly the functions the public headers declare,
# each one named in the linker version script and carrying its version node.
set -euo pipefail
lib=$1
inc=$2
map=$3
. "$(dirname "$0")/packaging/interface_names.sh"
node=$(script_node "$map")
dynamic=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVv]$/ {print $3}' | sort -u)
exported=$(sed 's/@.*//' <<<"$dynamic" | sort -u)
declared=$(declared_functions "$inc" | sort -u)
scripted=$(script_names "$map" | sort -u)
failed=0
report() {  # report TITLE LIST
  [ -z "$2" ] && return 0
  echo "$1:"; echo "$2"; failed=1
}
report "exported but not declared in the public headers" "$(comm -13 <(echo "$declared") <(echo "$exported"))"
report "declared but not exported" "$(comm -23 <(echo "$declared") <(echo "$exported"))"
report "declared but not in the version script $map" "$(comm -23 <(echo "$declared") <(echo "$scripted"))"
report "in the version script but not declared" "$(comm -13 <(echo "$declared") <(echo "$scripted"))"
report "exported without the version node $node" "$(grep -v -E "@@?${node}\$" <<<"$dynamic" || true)"
[ "$failed" -eq 0 ] || exit 1
echo "exported: $(wc -l <<<"$exported") symbols, all declared, all in $node"
