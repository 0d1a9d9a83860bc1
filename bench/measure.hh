// The measurement plan: which exchanges run, how often, and the report.
#ifndef ORVANE_BENCH_MEASURE_HH
#define ORVANE_BENCH_MEASURE_HH

#include <string>

namespace bench {

struct Options {
  bool quick = false;   // smoke run: few requests, one round, a short idle window
  bool strace = true;   // count system calls (needs strace)
  bool callgrind = true;  // count instructions (needs valgrind; full mode only)
  int rounds = 0;
  std::string out;            // where the report goes besides stdout
  std::string payload_bench;  // the payload program (default: beside this one)
  std::string library;        // the shared object whose stripped size is reported
  std::string only;           // comma-separated exchanges: run just those (profiling)
  std::string against_libs;   // another revision's library folders (LD_LIBRARY_PATH)
  std::string against_name;   // that revision, as the report names it
};

// Runs everything and returns the report (markdown); empty on failure.
std::string run_all(const Options& opt);

}  // namespace bench

#endif
