# What the simulator's own --help output lists, for the tests that keep its
# manual page and its completion true to it. Needs $SIM.

# The subcommands, one a line.
help_commands() {
  "$SIM" --help | awk '/^Commands/ { on = 1; next } on && /^  [a-z]/ { print $1 }'
}

# The options of subcommand $1 (the program's own with no argument), one a
# line, written NAME= when they take a value.
help_options() {
  "$SIM" ${1:+"$1"} --help |
    sed -nE 's/^  (-[a-z], )?(--[a-z][a-z-]*)(=[^ ]+)?  .*/\2\3/p' | sed -E 's/=.*/=/'
}

# The method names `fail` takes.
help_methods() {
  "$SIM" fail --help | sed -n '/METHOD:/,/or the event kind/p' | grep -oE '\b[a-z]+(_[a-z]+)+\b'
}

# The exit codes, and the environment variables the help names.
help_exit_codes() { "$SIM" --help | sed -n '/^Exit status:/,$p' | grep -oE '\b[0-9] [a-z]' | cut -c1; }
help_environment() {
  local c
  for c in "" $(help_commands); do "$SIM" $c --help; done | grep -oE '\$[A-Z_]+' | tr -d '$' | sort -u
}
