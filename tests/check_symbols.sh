#!/usr/bin/env bash
# The shared object exports exactly the functions the public headers declare,
# each one named in the linker version script and carrying its version node.
set -euo pipefail
lib=$1
inc=$2
map=$3
node=$(sed -n -E 's/^([A-Z][A-Z0-9_]*) \{.*/\1/p' "$map" | head -n 1)
dynamic=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVv]$/ {print $3}' | sort -u)
exported=$(sed 's/@.*//' <<<"$dynamic" | sort -u)
declared=$(grep -h -o -E '\b(orvane|rpc_port)_[a-z0-9_]+\(' "$inc"/orvane_resource.h "$inc"/orvane_resource_proxy.h |
  tr -d '(' | sort -u)
scripted=$(sed -n -E 's/^[[:space:]]+([a-z_][a-z0-9_]*);$/\1/p' "$map" | sort -u)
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
