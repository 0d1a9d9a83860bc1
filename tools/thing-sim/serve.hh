// `orvane-thing-sim serve`: the simulated thing service in the foreground.
#ifndef THING_SIM_SERVE_HH
#define THING_SIM_SERVE_HH

#include "cli.hh"

namespace thingsim {

// Runs until SIGINT or SIGTERM; the exit code.
int run_serve(const Invocation& inv);

}  // namespace thingsim

#endif
