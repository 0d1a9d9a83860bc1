// The set of live facility handles and the reference taken through it.
#include "live.hh"

#include <mutex>
#include <new>
#include <unordered_set>

namespace rpcport::detail {
namespace {

std::mutex& live_mu() {
  static std::mutex mu;
  return mu;
}

// Never destroyed: handles may be released from threads still running at exit.
std::unordered_set<const void*>& live_set() {
  static auto* set = new std::unordered_set<const void*>();
  return *set;
}

}  // namespace

bool live_add(const void* handle) {
  std::lock_guard<std::mutex> lock(live_mu());
  try {
    live_set().insert(handle);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void live_remove(const void* handle) {
  std::lock_guard<std::mutex> lock(live_mu());
  live_set().erase(handle);
}

bool live_hold(const void* handle, RefsOf refs_of) {
  std::lock_guard<std::mutex> lock(live_mu());
  if (live_set().count(handle) == 0) return false;
  std::atomic<int>* refs = refs_of(handle);
  // The handle may be on its way out (its count reached zero, its removal
  // not yet done): then it stays refused.
  int n = refs->load(std::memory_order_relaxed);
  while (n > 0 && !refs->compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) {
  }
  return n > 0;
}

}  // namespace rpcport::detail
