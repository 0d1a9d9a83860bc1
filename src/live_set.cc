// Entries of the sets of live handles.
#include "live_set.h"

#include <new>

namespace orvane {

bool LiveSet::add(const void* handle) {
  try {
    set_.insert(handle);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace orvane
