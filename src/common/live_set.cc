// Entries of the sets of live handles.
#include "common/live_set.h"

#include <algorithm>
#include <new>

namespace orvane {

bool LiveSet::add(const void* handle) {
  // A handle already present counts as added, so it has one entry and a single remove() clears it.
  auto at = std::lower_bound(sorted_.begin(), sorted_.end(), handle);
  if (at != sorted_.end() && *at == handle) return true;
  try {
    // Inserting at the lower bound keeps the vector sorted, which each binary search here relies
    // on.
    sorted_.insert(at, handle);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool LiveSet::remove(const void* handle) {
  auto at = std::lower_bound(sorted_.begin(), sorted_.end(), handle);
  if (at == sorted_.end() || *at != handle) return false;
  sorted_.erase(at);
  return true;
}

bool LiveSet::contains(const void* handle) const {
  return std::binary_search(sorted_.begin(), sorted_.end(), handle);
}

}  // namespace orvane
