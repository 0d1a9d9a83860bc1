// A console call ({"command":..,"args":[..],"options":{..}}, the command
// line as JSON) turned into the control command the command line would
// send, through the command line's own checks and error texts.
#ifndef THING_SIM_CONSOLE_API_COMMAND_HH
#define THING_SIM_CONSOLE_API_COMMAND_HH

#include <string>

#include "json_util.hh"

namespace thingsim {

// The control command of a call; null with the reason when the call is wrong.
Json console_command(const cJSON* call, std::string* error);

}  // namespace thingsim

#endif
