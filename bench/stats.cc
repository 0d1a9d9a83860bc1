// Statistics and formatting of the results.
#include "stats.hh"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace bench {

// Supplies the clocks, the percentile and the text form of figures that the other parts of the
// bench build on. Clock readings are useful only as differences. The unit and ratio formatters go
// through fmt_num, and Table joins cells that are already text.
std::int64_t now_ns() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  // Picks a measured value without interpolating: the median of 5 values is index 2, and that of 4
  // is also index 2, as 1.5 rounds up.
  std::size_t k = static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1)));
  // Reorders only the copy taken by value, so the caller's samples keep their order.
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

std::string fmt_num(double v, int decimals) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

std::string fmt_us(double us) {
  // The unit follows the size: 0.35 gives "350 ns", 4.2 gives "4.20 µs" and 4300 gives "4.30 ms".
  if (us >= 1000) return fmt_num(us / 1000, 2) + " ms";
  if (us < 1) return fmt_num(us * 1000, 0) + " ns";
  return fmt_num(us, us < 10 ? 2 : 1) + " µs";
}

std::string fmt_ratio(double r) { return "×" + fmt_num(r, 2); }

std::string Table::markdown() const {
  auto line = [](const std::vector<std::string>& cells) {
    std::string out = "|";
    for (const auto& c : cells) out += " " + c + " |";
    return out + "\n";
  };
  std::string out = line(header_);
  out += "|";
  // One rule per heading cell; rows are not padded to this width.
  for (std::size_t i = 0; i < header_.size(); ++i) out += "---|";
  out += "\n";
  for (const auto& r : rows_) out += line(r);
  return out;
}

}  // namespace bench
