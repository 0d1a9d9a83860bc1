// Fuzz targets run the library's error paths millions of times: its log
// lines would cost more than the decoding they report on.
#ifndef ORVANE_FUZZ_QUIET_HH
#define ORVANE_FUZZ_QUIET_HH

#include <dlog.h>

#include <cstdlib>
#include <string>

namespace orvane::fuzz {

// Silences every log line unless DLOG_LEVEL asks for some; call before the
// first one is written.
inline void quiet_logs() { setenv("DLOG_LEVEL", std::to_string(DLOG_SILENT).c_str(), 0); }

}  // namespace orvane::fuzz

#endif  // ORVANE_FUZZ_QUIET_HH
