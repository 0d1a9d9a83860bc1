// A process-wide set of live handles: a handle the application gives back is
// followed only once it has been found here, under the set's lock, so a
// handle released on another thread is refused instead of read after free.
#ifndef ORVANE_LIVE_SET_H
#define ORVANE_LIVE_SET_H

#include <mutex>
#include <vector>

namespace orvane {

// A process holds a few handles: a sorted vector is the smallest code and
// the quickest look-up at that size.
class LiveSet {
 public:
  // Every member below wants this lock held.
  std::mutex& lock() { return mu_; }
  bool add(const void* handle);  // false when out of memory
  bool remove(const void* handle);
  bool contains(const void* handle) const;

 private:
  std::mutex mu_;
  std::vector<const void*> sorted_;
};

}  // namespace orvane

#endif  // ORVANE_LIVE_SET_H
