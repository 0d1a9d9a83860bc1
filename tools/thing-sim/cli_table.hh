// The subcommands of orvane-thing-sim as data: names, arguments, options with
// their defaults, and the texts of each subcommand's --help.
#ifndef THING_SIM_CLI_TABLE_HH
#define THING_SIM_CLI_TABLE_HH

#include <string>
#include <vector>

namespace thingsim {

struct OptionSpec {
  const char* name;  // without the dashes
  const char* arg;   // the value's name in help; null for a flag
  std::string help;  // with the default
};

struct CommandSpec {
  const char* name;
  const char* params;   // the positional arguments of the usage line
  const char* summary;  // what it does
  std::string details;  // values, defaults, examples
  std::vector<OptionSpec> options;
  int min_args;
  int max_args;
};

const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(const std::string& name);
// --app-id and --runtime-dir, taken by every subcommand.
const std::vector<OptionSpec>& global_options();
// True when some subcommand's option of that name takes a value.
bool option_takes_value(const std::string& name);
// Why count positional arguments do not suit c; "" when they do.
std::string argument_count_error(const CommandSpec& c, std::size_t count);
// The exit codes, as each --help ends.
const char* exit_code_text();

}  // namespace thingsim

#endif
