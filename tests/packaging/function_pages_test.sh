#!/usr/bin/env bash
# The manual pages the build made from Markdown with lowdown: in section 3,
# from docs/api/*.md, a page under every exported symbol's name that man and
# apropos find, with a synopsis that the compiler accepts beside the public
# headers; in section 1, the samples' page under each sample's name; all of
# them clean under mandoc's, groff's and man's checks.
#   function_pages_test.sh BUILD_DIR
set -uo pipefail
BUILD=${1:?usage: function_pages_test.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/scripts/target_lib.sh"  # the build's C compiler, $CC
. "$root/tests/packaging/interface_names.sh"
MAN3=$BUILD/man/man3
MAN1=$BUILD/man/man1  # the samples' page, where they are built
made=("$MAN3")
[ -d "$MAN1" ] && made+=("$MAN1")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
. "$root/tests/scripts/check_lib.sh"
for tool in mandoc lexgrog; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (bash scripts/deps.sh --tests)"; exit 77; }
done

map=$root/src/exports.map
exported=$(script_names "$map" | sort)
pages=$(find "$MAN3" -name '*.3' -type f -printf '%f\n' | sed 's/\.3$//' | sort)
[ -n "$exported" ] && [ -n "$pages" ] || { echo "FAIL: no exported symbols in $map, or no pages in $MAN3"; exit 1; }

echo "# a page for every exported symbol, which man and apropos find by its name"
# whatis NAME: the names the page of that name gives to mandb (apropos).
whatis() { lexgrog "$MAN3/$1.3" 2>/dev/null | sed -E 's/^[^"]*"(.*) - .*"$/\1/'; }
missing="" unindexed=""
for sym in $exported; do
  if [ ! -e "$MAN3/$sym.3" ]; then missing+=" $sym"
  elif ! whatis "$sym" | grep -qx -- "$sym"; then unindexed+=" $sym"; fi
done
same "every one of the $(wc -w <<<"$exported") exported symbols has a page" "" "${missing# }"
same "each page's NAME lists the symbol it is found by" "" "${unindexed# }"
links=$(find "$MAN3" -name '*.3' -type l -printf '%f %l\n')
dangling=$(while read -r link target; do [ -n "$link" ] && [ ! -f "$MAN3/$target" ] && echo "$link"; done <<<"$links")
same "every other name of a page links to it" "" "$dangling"

echo "# every page's names and synopsis are the headers'"
headers=("$root"/include/orvane_resource.h "$root"/include/orvane_resource_proxy.h
         "$BUILD"/generated-public/orvane_resource_version.h)
declared=$(cat "${headers[@]}")
for page in $pages; do
  [ "$page" = orvane-resource ] && continue
  src=$root/docs/api/$page.md
  for name in $(whatis "$page"); do
    grep -qw -- "$name" <<<"$declared" || bad "$page: $name is declared in no public header"
  done
  # The synopsis, compiled after the headers: every prototype and typedef
  # must agree with theirs. Enumerations and structures cannot be declared
  # twice: their members are compared with the headers' as text instead.
  code=$(awk '/^```c$/ { on = 1; next } /^```$/ { on = 0 } on' "$src")
  while read -r member; do
    [ -z "$member" ] || grep -qF -- "$member" <<<"$declared" || bad "$page: the synopsis's \"$member\" is not the headers'"
  done <<<"$(grep -E '^[[:space:]]+[A-Z_]+ = -?[0-9]+,$|^[[:space:]]+[a-z_]+ [a-z_]+;$' <<<"$code" | sed -E 's/^[[:space:]]+//')"
  awk '/^typedef (enum|struct) \{/ { skip = 1 } !skip && !/^#define/ { print } skip && /^\} [a-z_]+;$/ { skip = 0 }' \
    <<<"$code" >"$WORK/$page.c"
  if "$CC" -std=c11 -fsyntax-only -Wall -Werror -I"$root/include" -I"$BUILD/generated-public" \
       -include orvane_resource.h -include orvane_resource_proxy.h "$WORK/$page.c" >"$WORK/cc.out" 2>&1; then
    ok "$page: the synopsis compiles beside the headers"
  else
    bad "$page: the synopsis compiles beside the headers"; cat "$WORK/cc.out"
  fi
done

echo "# the samples' page, under each sample's name"
for program in "$BUILD"/examples/orvane-sample-*; do
  [ -x "$program" ] || continue
  name=${program##*/}
  [ -e "$MAN1/$name.1" ] && lexgrog "$MAN1/$name.1" | grep -q "\"$name - " ||
    bad "$name has a page that names it"
done

echo "# the pages render without a warning"
# lowdown writes a paragraph macro right after each heading, which mandoc
# and groff both drop: mandoc's note of it is the one message allowed.
for file in $(find "${made[@]}" -name '*.[13]' -type f | sort); do
  [ "${file##*/}" = orvane-thing-sim.1 ] && continue  # written in roff, checked by manpages_test.sh
  same "mandoc -Tlint ${file##*/}" "" \
    "$(mandoc -Tlint "$file" 2>&1 | grep -v 'WARNING: skipping paragraph macro: PP after S[HS]$')"
  same "groff -ww ${file##*/}" "" "$(groff -ww -man -Tutf8 -z "$file" 2>&1)"
done
# Through every name, as man finds it on the manual path.
quiet=""
for file in $(find "${made[@]}" -name '*.[13]'); do
  name=${file##*/}
  out=$(MANPATH="$BUILD/man" MANWIDTH=80 man "${name##*.}" "${name%.*}" 2>&1 >/dev/null) || out+=" (exit $?)"
  [ -z "$out" ] || quiet+=" $name: $out"
done
same "man SECTION NAME renders every page, under each of its names" "" "${quiet# }"

echo "# docs/api.md links every page"
index=$root/docs/api.md
for page in $pages; do
  grep -qF "](api/$page.md)" "$index" || bad "docs/api.md links api/$page.md"
done
same "the pages docs/api.md links are the ones there are" "$pages" \
  "$(grep -oE '\]\(api/[^)]+\.md\)' "$index" | sed -E 's/^\]\(api\/(.*)\.md\)$/\1/' | sort -u)"

finish
