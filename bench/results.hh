// What the rounds and the counting rounds yield, as the report reads it.
#ifndef ORVANE_BENCH_RESULTS_HH
#define ORVANE_BENCH_RESULTS_HH

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "stats.hh"

namespace bench {

// The round trips of one exchange over all rounds.
struct Series {
  std::vector<double> lat_us;
  std::vector<double> rps;  // one per round
  double median() const { return percentile(lat_us, 0.5); }
  double p99() const { return percentile(lat_us, 0.99); }
  double rate() const { return percentile(rps, 0.5); }
};

// Per request (or call); -1 where strace could not count.
struct Counted {
  double app_calls = -1, svc_calls = -1;
  double app_allocs = 0, app_cjson = 0, svc_allocs = 0;
  double app_cpu_us = 0, svc_cpu_us = 0;  // CPU time
  double app_faults = 0;                  // minor page faults (ru_minflt)
  double app_instructions = -1;           // callgrind's count; -1 when not counted
  long app_code_lines = -1, app_code_pages = -1;  // code run by every request (footprint.hh)
  std::map<std::string, long> app_names, svc_names;
};

// Resident memory (KiB) of an application before its first large body,
// after it and after the last; 0 where the exchange failed.
struct BodyMemory {
  long before = 0, first = 0, last = 0;
};

struct Rest {
  long idle_calls = -1;
  long idle_polls = -1;
  long rss_first = 0, rss_more = 0;
  int more = 0;
  int bodies = 0;  // large bodies per application
  std::size_t body_size = 0;
  BodyMemory lib_bodies, floor_bodies;
};

}  // namespace bench

#endif
