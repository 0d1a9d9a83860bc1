// Wall-clock times as the simulator writes them: UTC, ISO 8601.
#ifndef THING_SIM_TIME_TEXT_HH
#define THING_SIM_TIME_TEXT_HH

#include <cstdint>
#include <string>

namespace thingsim {

// "2026-12-21T19:40:01Z", or with milliseconds "2026-12-21T19:40:01.123Z",
// from microseconds since the epoch (as g_get_real_time gives them).
std::string utc_text(std::int64_t microseconds, bool milliseconds);

}  // namespace thingsim

#endif
