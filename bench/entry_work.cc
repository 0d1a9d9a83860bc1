// Timing the entry checks of live handles with the library's own set.
#include "entry_work.hh"

#include <atomic>
#include <mutex>
#include <vector>

#include "common/live_set.h"
#include "stats.hh"

namespace bench {

double time_entry_checks(long calls, int others) {
  orvane::LiveSet sets[kEntryChecksPerCall];
  std::vector<int> filler(static_cast<std::size_t>(others));
  int objects[kEntryChecksPerCall] = {};
  std::atomic<int> refs[kEntryChecksPerCall];
  for (int k = 0; k < kEntryChecksPerCall; ++k) {
    std::lock_guard<std::mutex> lock(sets[k].lock());
    for (int& f : filler) sets[k].add(&f);
    sets[k].add(&objects[k]);
    refs[k].store(1);
  }
  const std::int64_t t0 = now_ns();
  for (long i = 0; i < calls; ++i) {
    for (int k = 0; k < kEntryChecksPerCall; ++k) {
      std::lock_guard<std::mutex> lock(sets[k].lock());
      if (sets[k].contains(&objects[k])) refs[k].fetch_add(1, std::memory_order_relaxed);
    }
    for (int k = 0; k < kEntryChecksPerCall; ++k) refs[k].fetch_sub(1, std::memory_order_acq_rel);
  }
  return static_cast<double>(now_ns() - t0) / static_cast<double>(calls);
}

}  // namespace bench
