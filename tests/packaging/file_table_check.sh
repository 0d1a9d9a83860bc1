#!/usr/bin/env bash
# docs/architecture.md's file table names every file of src/, lifetime/ and
# platform/rpc-port/, and only files that are there, so the map a newcomer
# reads cannot fall behind the tree. A row's names are relative to the folder
# of the bold row above it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
table=$(awk '
  /^\| \*\*`[^`]+\/`\*\*/ { match($0, /`[^`]+`/); dir = substr($0, RSTART + 1, RLENGTH - 2); next }
  /^\| `/ && dir != "" {
    cell = $0; sub(/^\| /, "", cell); sub(/ \|.*/, "", cell)
    while (match(cell, /`[^`]+`/)) { print dir substr(cell, RSTART + 1, RLENGTH - 2); cell = substr(cell, RSTART + RLENGTH) }
  }
  /^## / && dir != "" { exit }' "$root/docs/architecture.md" | sort -u)
tree=$(cd "$root" && find src lifetime platform/rpc-port -type f | sort -u)
missing=$(comm -13 <(printf '%s\n' "$table") <(printf '%s\n' "$tree"))
extra=$(comm -23 <(printf '%s\n' "$table") <(printf '%s\n' "$tree"))
[ -n "$tree" ] && [ -n "$table" ] || { echo "FAIL - no files or no table found"; exit 1; }
rc=0
[ -z "$missing" ] || { echo "FAIL - files the table does not name:"; printf '  %s\n' $missing; rc=1; }
[ -z "$extra" ] || { echo "FAIL - names in the table that are not files:"; printf '  %s\n' $extra; rc=1; }
[ "$rc" -ne 0 ] || echo "ok   - the file table names the $(printf '%s\n' "$tree" | wc -l) files of src/, lifetime/ and platform/rpc-port/"
exit "$rc"
