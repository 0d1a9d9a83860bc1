#!/usr/bin/env bash
# The simulator's bash completion, sourced in a bash and asked for words as
# bash asks it: exactly the subcommands and options the simulator's own
# --help lists, method names after fail, event kinds after wait (each one the
# simulator takes), files after the body-file options.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/../scripts/sim_lib.sh" "$1"
. "$here/sim_help.sh"
script=${2:-$root/tools/thing-sim/orvane-thing-sim.bash-completion}

# complete_words LINE: the words the completion offers for LINE (the word
# under the cursor is the last one; a line ending in a space completes a new
# word), sorted, one a line. Bash splits "--opt=value" at "=" as it does.
complete_words() {
  (cd "$WORK/files" && bash --norc --noprofile -c '
    . "$1"
    read -ra COMP_WORDS <<<"${2//=/ = }"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$2 COMP_POINT=${#2}
    _orvane_thing_sim
    printf "%s\n" "${COMPREPLY[@]}"' _ "$script" "$1") | sed '/^$/d' | sort
}
sorted() { tr ' ' '\n' | sed '/^$/d' | sort; }
mkdir -p "$WORK/files/sub"
touch "$WORK/files/body.json" "$WORK/files/big.json"

echo "# subcommands and options, against the simulator's --help"
same "the subcommands" "$( (help_commands; echo help) | sort)" "$(complete_words "orvane-thing-sim ")"
same "the program's options" "$(help_options | tr -d = | sort)" "$(complete_words "orvane-thing-sim --")"
for c in $(help_commands); do
  same "$c's options" "$(help_options "$c" | tr -d = | sort)" "$(complete_words "orvane-thing-sim $c --")"
  same "$c's options after a global option" "$(help_options "$c" | tr -d = | sort)" \
    "$(complete_words "orvane-thing-sim --runtime-dir /x $c --")"
done

echo "# arguments"
same "methods after fail" "$( (help_methods; complete_words "orvane-thing-sim fail " ) | sort -u)" \
  "$(complete_words "orvane-thing-sim fail ")"
same "the method a prefix names" "send_notification_msg
send_notify" "$(complete_words "orvane-thing-sim fail send_no")"
same "nothing after fail's method" "" "$(complete_words "orvane-thing-sim fail get_uris ")"
same "nothing after fail's negative code" "" "$(complete_words "orvane-thing-sim fail get_uris -13 ")"
same "event kinds after wait" "connect" "$(complete_words "orvane-thing-sim wait --count 2 con")"
same "wait's options after its kind" "$(help_options wait | tr -d = | sort)" "$(complete_words "orvane-thing-sim wait notify --")"
same "event kinds after events --kind" "connect" "$(complete_words "orvane-thing-sim events --kind=con")"
same "options after an application number" "--app-id" "$(complete_words "orvane-thing-sim request --app 3 --app-")"
same "registration" "false true" "$(complete_words "orvane-thing-sim registration " | xargs)"
same "update-ready" "off on" "$(complete_words "orvane-thing-sim update-ready " | xargs)"
same "request types" "delete get post put" "$(complete_words "orvane-thing-sim request --type " | xargs)" 
same "help's subcommands" "$(help_commands | sort)" "$(complete_words "orvane-thing-sim help ")"

echo "# values of options"
same "files after --body-file" "big.json body.json sub" "$(complete_words "orvane-thing-sim request --body-file " | xargs)"
same "files after --raw-body-file=" "big.json body.json" "$(complete_words "orvane-thing-sim request --raw-body-file=b" | xargs)"
same "folders after --runtime-dir" "sub" "$(complete_words "orvane-thing-sim --runtime-dir " | xargs)"
same "nothing offered for a free value" "" "$(complete_words "orvane-thing-sim request --uri ")"
same "the word after a value is a subcommand again" "serve" "$(complete_words "orvane-thing-sim --app-id x se")"

echo "# every word offered is one the simulator takes"
start_sim
for m in $(complete_words "orvane-thing-sim fail "); do
  same "fail $m 0: taken" 0 "$(exit_of "$SIM" fail "$m" 0)"
done
for k in $(complete_words "orvane-thing-sim wait "); do
  same "wait $k: waited, not refused" 1 "$(exit_of "$SIM" wait "$k" --count 1000 --timeout 0.01)"
done
finish
