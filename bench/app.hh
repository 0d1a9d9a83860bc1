// The application processes of the bench, one role each. The driver starts
// them as "--app ROLE ARGS..." and talks to them on descriptor 3.
#ifndef ORVANE_BENCH_APP_HH
#define ORVANE_BENCH_APP_HH

#include <glib.h>

#include <functional>
#include <string>
#include <vector>

#include "ctl.hh"

namespace bench {

int run_app(const std::vector<std::string>& args);

// ---- For the roles ----

// The channel to the driver.
Ctl& driver();
// "mark <allocations> <cJSON's allocations> <CPU ns> <minor faults>": the
// counts so far.
std::string counts_line();
// Answers the driver from loop's context: "mark" gets counts_line(), "cg"
// turns callgrind's counting on or off (answered "cg"), "rss"
// gets "rss <resident KiB>" (taken once the loop has been quiet for a
// second, so after the library has given a burst's memory back), "quit" (or
// the driver gone) ends the loop.
void serve_driver_on(GMainLoop* loop);
// Answers the driver in turn, without a loop: "run N" calls exchange(N) and
// sends "done" and N round trips in microseconds (doubles); "mark" and
// "quit" as above. Returns at "quit".
void serve_driver_blocking(const std::function<void(long, std::vector<double>*)>& exchange);

int run_lib_app(const std::string& role, const std::vector<std::string>& args);
int run_floor_app(const std::string& role, const std::vector<std::string>& args);
int run_gdbus_app(const std::vector<std::string>& args);

}  // namespace bench

#endif
