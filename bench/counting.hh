// The counting rounds and the figures counted once.
#ifndef ORVANE_BENCH_COUNTING_HH
#define ORVANE_BENCH_COUNTING_HH

#include <string>
#include <vector>

#include "exchanges.hh"
#include "measure.hh"
#include "results.hh"

namespace bench {

// Allocations (and with strace the system calls) per exchange over n of them,
// after a warm-up, in a fresh exchange whose application counts cJSON's
// allocations apart. False when the exchange failed.
bool count_exchange(Setup setup, long n, bool strace, Counted* out);

// Instructions the application executes per exchange over n of them, after
// a warm-up of n, and the code lines every exchange runs, counted by
// callgrind; false when valgrind is missing or the exchange failed.
bool count_instructions(Setup setup, long n, Counted* out);

// The idle window, resident memory of one handle and of 100 more, and
// resident memory over a run of large bodies (library and floor + cJSON).
void measure_rest(const Options& opt, Rest* r);

// The standard output of a program run to its end ("" when it cannot run).
std::string run_capture(const std::vector<std::string>& argv);
long file_size(const std::string& path);
// The size of a stripped copy of the shared object at path.
long stripped_size(const std::string& path);

}  // namespace bench

#endif
