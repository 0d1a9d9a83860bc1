#include "time_text.hh"

#include <cstdio>
#include <ctime>

namespace thingsim {

std::string utc_text(std::int64_t microseconds, bool milliseconds) {
  // Floor division: a time before the epoch still has its milliseconds in 0..999.
  std::int64_t seconds = microseconds / 1000000;
  std::int64_t rest = microseconds % 1000000;
  if (rest < 0) seconds -= 1, rest += 1000000;
  // Every event is stamped: the date and time of day are formatted once a second.
  static std::int64_t cached = -1;
  static char whole[64];
  if (seconds != cached) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return "";
    std::snprintf(whole, sizeof(whole), "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    cached = seconds;
  }
  std::string text = whole;
  if (!milliseconds) return text + "Z";
  const int ms = static_cast<int>(rest / 1000);
  const char tail[] = {'.', static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                       static_cast<char>('0' + ms % 10), 'Z', '\0'};
  return text + tail;
}

}  // namespace thingsim
