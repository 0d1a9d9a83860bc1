// Medians, percentiles and the results table.
#ifndef ORVANE_BENCH_STATS_HH
#define ORVANE_BENCH_STATS_HH

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The monotonic clock, in nanoseconds.
std::int64_t now_ns();
// The CPU time this process has used, in nanoseconds.
std::int64_t cpu_ns();

double percentile(std::vector<double> v, double p);  // p in [0, 1]; 0 for no values
std::string fmt_us(double us);                        // "71.8 µs", "4.30 ms"
std::string fmt_ratio(double r);                      // "×1.55"
std::string fmt_num(double v, int decimals = 1);

// A markdown table, built row by row.
class Table {
 public:
  explicit Table(std::vector<std::string> header) : header_(std::move(header)) {}
  void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  std::string markdown() const;

 private:
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace bench

#endif
