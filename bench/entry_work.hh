// The entry checks of live handles, as every call makes them: per layer one
// look-up in a set of live handles under its lock, and a reference taken and
// dropped.
#ifndef ORVANE_BENCH_ENTRY_WORK_HH
#define ORVANE_BENCH_ENTRY_WORK_HH

namespace bench {

// What one application call pays: the handle, the proxy and the two port
// checks of a call that sends a request and reads its reply.
constexpr int kEntryChecksPerCall = 4;

// Nanoseconds per call (kEntryChecksPerCall checks), over a batch of calls,
// with `others` further live handles in each set.
double time_entry_checks(long calls, int others);

}  // namespace bench

#endif
