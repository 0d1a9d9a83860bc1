#include "time_text.hh"

#include <cstdio>
#include <ctime>

namespace thingsim {

std::string utc_text(std::int64_t microseconds, bool milliseconds) {
  // Floor division: a time before the epoch still has its milliseconds in 0..999.
  std::int64_t seconds = microseconds / 1000000;
  std::int64_t rest = microseconds % 1000000;
  if (rest < 0) seconds -= 1, rest += 1000000;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return "";
  char text[48];
  const int n = std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                              tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (milliseconds)
    std::snprintf(text + n, sizeof(text) - static_cast<std::size_t>(n), ".%03dZ", static_cast<int>(rest / 1000));
  else
    std::snprintf(text + n, sizeof(text) - static_cast<std::size_t>(n), "Z");
  return text;
}

}  // namespace thingsim
