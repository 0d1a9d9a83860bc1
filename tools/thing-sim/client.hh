// The subcommand side of the control socket: sends one command and prints
// what `serve` answers.
#ifndef THING_SIM_CLIENT_HH
#define THING_SIM_CLIENT_HH

#include <string>

#include "json_util.hh"

namespace thingsim {

// Sends the command to the control socket at path, prints each output line
// on stdout and the error, if any, on stderr; returns the exit code.
int run_client(const std::string& path, const cJSON* command);

}  // namespace thingsim

#endif
