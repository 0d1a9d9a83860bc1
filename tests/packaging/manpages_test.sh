#!/usr/bin/env bash
# The simulator's manual page: clean under mandoc's and groff's checks, and
# naming every subcommand, option, exit code and environment variable that
# its own --help lists, each option under its subcommand (the section 3
# pages have function_pages_test.sh).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/sim_lib.sh" "$1"
. "$here/sim_help.sh"
page=$BUILD/man/orvane-thing-sim.1
command -v mandoc >/dev/null || { echo "SKIP: mandoc is not installed (bash scripts/deps.sh --tests)"; exit 77; }

echo "# the page renders without a warning"
same "mandoc -Tlint ${page##*/}" "" "$(mandoc -Tlint "$page" 2>&1)"
same "groff -ww ${page##*/}" "" "$(groff -ww -man -Tutf8 -z "$page" 2>&1)"
same "man -l ${page##*/}" "" "$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)"

# section NAME: the page's source from the heading NAME to the next one, with
# the dashes as they print.
section() {
  awk -v name="$1" '/^\.S[HS] / { on = ($2 == name) } on' "$page" | sed 's/\\-/-/g'
}
# names OPTION TEXT: TEXT has OPTION as a whole word ("--body" is not "--body-file").
names() { grep -qE -- "(^|[^a-z_-])$1([^a-z_-]|\$)" <<<"$2"; }
echo "# every subcommand and its options, from the simulator's --help"
globals=$(help_options)
for opt in $globals; do
  check "global option ${opt%=} under GLOBAL OPTIONS" names "${opt%=}" "$(section GLOBAL)"
done
for c in $(help_commands); do
  text=$(section "$c")
  check "subcommand $c has its section" test -n "$text"
  for opt in $(comm -23 <(help_options "$c" | sort) <(sort <<<"$globals")); do
    check "$c's option ${opt%=} in its section" names "${opt%=}" "$text"
  done
done
for m in $(help_methods); do
  check "fail's method $m" names "$m" "$(section fail)"
done
for code in $(help_exit_codes); do
  check "exit code $code under EXIT STATUS" grep -qx "\.B $code" <<<"$(section EXIT)"
done
for var in $(help_environment); do
  check "$var under ENVIRONMENT" grep -qx "\.B $var" <<<"$(section ENVIRONMENT)"
done
same "the version on the pages is the program's" "$("$SIM" --version | awk '{print $2}') $("$SIM" --version | awk '{print $2}')" \
  "$(sed -nE 's/^\.TH .*"orvane-resource ([0-9.]+)".*/\1/p' "$page" "$BUILD/man/man3/orvane-resource.3" | xargs)"
finish
