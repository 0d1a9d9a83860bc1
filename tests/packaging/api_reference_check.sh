#!/usr/bin/env bash
# The reference in docs/api/ (the manual pages' sources, which docs/api.md
# indexes) must document every function the public headers declare, each in
# the NAME section of a page, so a new function cannot ship without its page.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/packaging/interface_names.sh"
declared=$(declared_functions "$root/include" | sort -u)
# The NAME paragraph of every page: its names, one a line.
named=$(for page in "$root"/docs/api/*.md; do
  awk 'NR == 3, /^$/' "$page" | sed 's/ - .*//; s/ -$//' | tr ', ' '\n\n'
done | sed '/^$/d' | sort -u)
missing=$(comm -23 <(echo "$declared") <(echo "$named"))
if [ -n "$missing" ]; then
  echo "declared but documented on no page of docs/api/:"; echo "$missing"; exit 1
fi
echo "docs/api/ documents all $(wc -w <<<"$declared") public functions"
