// Messages that name one cause, found out where there could be several, and
// what to do about it: why `serve` cannot listen, why a command reached no
// application.
#ifndef THING_SIM_MESSAGES_HH
#define THING_SIM_MESSAGES_HH

#include <cstddef>
#include <string>

namespace thingsim {

// The message for a failed listen in dir under app_id, rc the facility's
// RPC_PORT_ERROR_* code.
std::string listen_failure(const std::string& dir, const std::string& app_id, int rc);

// Why an event needing callback (say "a request callback") reached no
// application, connected being how many are.
std::string none_registered(std::size_t connected, const char* callback);

}  // namespace thingsim

#endif
