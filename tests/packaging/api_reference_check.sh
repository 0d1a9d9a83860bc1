#!/usr/bin/env bash
# docs/api.md is kept by hand: it must name every function the public
# headers declare, so a new function cannot ship without its entry.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
declared=$(grep -h -o -E '\b(orvane|rpc_port)_[a-z0-9_]+\(' "$root"/include/orvane_resource.h \
  "$root"/include/orvane_resource_proxy.h | tr -d '(' | sort -u)
missing=$(for f in $declared; do grep -qw -- "$f" "$root/docs/api.md" || echo "$f"; done)
if [ -n "$missing" ]; then
  echo "declared but not in docs/api.md:"; echo "$missing"; exit 1
fi
echo "docs/api.md names all $(wc -w <<<"$declared") public functions"
