#!/usr/bin/env bash
# The reference in docs/api/ (the manual pages' sources, which docs/api.md
# indexes) must document every function the public headers declare, each in
# the NAME section of a page, so a new function cannot ship without its page.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/packaging/interface_names.sh"
declared=$(declared_functions "$root/include" | sort -u)
# The names of every page's NAME section, read as the build reads them to
# link each name to its page.
pages=("$root"/docs/api/*.md)
named=$(IFS=';'; cmake -DPAGES="${pages[*]}" -P "$root/man/manpage_names.cmake" | sed 's/^-- //' | sort -u)
missing=$(comm -23 <(echo "$declared") <(echo "$named"))
if [ -n "$missing" ]; then
  echo "declared but documented on no page of docs/api/:"; echo "$missing"; exit 1
fi
echo "docs/api/ documents all $(wc -w <<<"$declared") public functions"
