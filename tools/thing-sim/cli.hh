// Command-line parsing of orvane-thing-sim: the subcommands, their options
// and the control command each one sends to `serve`.
#ifndef THING_SIM_CLI_HH
#define THING_SIM_CLI_HH

#include <map>
#include <string>
#include <vector>

#include "json_util.hh"

namespace thingsim {

// Exit codes of every subcommand (the README's table and each --help list them).
enum ExitCode {
  kExitOk = 0,
  kExitFailed = 1,        // the awaited thing did not happen, or the simulator failed
  kExitUsage = 2,         // the command line is wrong
  kExitNoSimulator = 3,   // no simulator runs under that runtime directory and id
  kExitNothingToAct = 4,  // no application connected, or none registered the callback needed
};

// Returned by parse_invocation when the subcommand is to run.
constexpr int kRunCommand = -1;

struct Invocation {
  std::string command;
  std::map<std::string, std::string> options;  // "--name" -> value ("" for flags)
  std::vector<std::string> args;

  bool has(const std::string& opt) const { return options.count(opt) != 0; }
  std::string get(const std::string& opt, const std::string& fallback = "") const;
};

// Parses argv. Global options may come before or after the subcommand.
// Prints help, the version or a usage error itself and returns the exit
// code; kRunCommand when the subcommand is to run.
int parse_invocation(int argc, char** argv, Invocation* out);

// The control command of a subcommand other than serve; null with a message
// when its arguments are wrong.
Json build_command(const Invocation& inv, std::string* error);

// Where the control socket of the service is: --runtime-dir or the facility's
// runtime directory, --app-id or the thing service's id.
std::string runtime_dir_of(const Invocation& inv);
std::string app_id_of(const Invocation& inv);

// Parsers of option values; false when the text is not one.
bool parse_int32(const std::string& text, int* out);
bool parse_seconds(const std::string& text, double* out);
// get, put, post, delete (any case) or 0 to 3.
bool parse_request_type(const std::string& text, int* out);
// A whole number from 1, with K, M or G for 1024, 1024² or 1024³ of it.
bool parse_count(const std::string& text, std::size_t* out);
// The option's value by parse_count into *out, left as it is when the
// option is absent; false with the reason when the value is not one.
bool parse_count_option(const Invocation& inv, const std::string& name, std::size_t* out,
                        std::string* error);
// A comma-separated list, empty items dropped.
std::vector<std::string> split_list(const std::string& text);

}  // namespace thingsim

#endif
