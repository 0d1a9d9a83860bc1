#!/usr/bin/env bash
# The shared object exports exactly the public families, and every function
# the public headers declare.
set -euo pipefail
lib=$1
inc=$2
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVv]$/ {print $3}' | sort -u)
stray=$(grep -v -E '^(orvane_|rpc_port_proxy_ov_resource_|rpc_port_ov_resource_|rpc_port_array_string_)' <<<"$exported" || true)
if [ -n "$stray" ]; then
  echo "symbols outside the public families:"; echo "$stray"; exit 1
fi
declared=$(grep -h -o -E '\b(orvane|rpc_port)_[a-z0-9_]+\(' "$inc"/orvane_resource.h "$inc"/orvane_resource_proxy.h |
  tr -d '(' | sort -u)
missing=$(comm -23 <(echo "$declared") <(echo "$exported"))
if [ -n "$missing" ]; then
  echo "declared but not exported:"; echo "$missing"; exit 1
fi
echo "exported: $(wc -l <<<"$exported") symbols, all public"
