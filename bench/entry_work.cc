// Timing the entry checks of live handles with the library's own set.
#include "entry_work.hh"

#include <atomic>
#include <mutex>
#include <vector>

#include "live_set.hh"
#include "stats.hh"

namespace bench {

namespace {

// Times the look-ups against sets filled before the clock starts; the object counted is a bare
// reference count whose release frees nothing, so no deallocation enters the figure.
struct Probe {
  std::atomic<int> refs{1};
};
std::atomic<int>& live_refs(Probe* probe) { return probe->refs; }
void live_free(Probe*) {}

}  // namespace

double time_entry_checks(long calls, int others) {
  lifetime::LiveSet<Probe> sets[kEntryChecksPerCall];
  std::vector<Probe> filler(static_cast<std::size_t>(others));
  Probe objects[kEntryChecksPerCall];
  for (int k = 0; k < kEntryChecksPerCall; ++k) {
    std::lock_guard<lifetime::Mutex> lock(sets[k].lock());
    for (Probe& f : filler) sets[k].add(&f);
    sets[k].add(&objects[k]);
  }
  const std::int64_t t0 = now_ns();
  for (long i = 0; i < calls; ++i) {
    // Declared inside the loop so that the references are dropped at the end of each call and the
    // dropping is timed too.
    lifetime::Ref<Probe> held[kEntryChecksPerCall];
    for (int k = 0; k < kEntryChecksPerCall; ++k) held[k] = sets[k].hold(&objects[k]);
  }
  return static_cast<double>(now_ns() - t0) / static_cast<double>(calls);
}

}  // namespace bench
