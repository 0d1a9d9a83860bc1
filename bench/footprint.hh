// The code a request runs, counted from callgrind's per-instruction counts:
// on one CPU the service and the kernel run between two requests and push
// the application's code out of the instruction cache, so every distinct
// 64-byte line a request runs is fetched again, and its time follows the
// lines more than the instructions.
#ifndef ORVANE_BENCH_FOOTPRINT_HH
#define ORVANE_BENCH_FOOTPRINT_HH

#include <string>
#include <vector>

namespace bench {

struct CodeFootprint {
  long lines = -1;  // 64-byte lines of code run by every request
  long pages = -1;  // the 4 KiB pages they lie in
};

// Callgrind's options that write the counts code_footprint reads.
std::vector<std::string> footprint_options();

// The lines of which some instruction ran at least once per two of the n
// requests counted: what one request or the window's edges run once stays
// out. -1 figures when the file cannot be read.
CodeFootprint code_footprint(const std::string& callgrind_file, long n);

}  // namespace bench

#endif
