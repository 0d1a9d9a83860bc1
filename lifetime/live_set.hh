// One lifetime rule for every shared record of the library and of the
// facility: one reference count, held by the owner, by every call and by
// every dispatch; the last release frees. A pointer someone gave back is
// followed only once it has been found in its kind's set of live records.
//
// A record type T takes part by two functions found next to it:
//   std::atomic<int>& live_refs(T*)  its count (a port's is its proxy's)
//   void live_free(T*)               what the last release does
#ifndef ORVANE_LIFETIME_LIVE_SET_HH
#define ORVANE_LIFETIME_LIVE_SET_HH

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "mutex.hh"

namespace lifetime {

// A count for a record that others hold without knowing its type (a port
// holds its proxy so): the count and what frees the record.
struct Counted {
  explicit Counted(void (*free_fn)(Counted*)) : free(free_fn) {}
  std::atomic<int> refs{1};  // the owner's
  void (*const free)(Counted*);
};
inline std::atomic<int>& live_refs(Counted* record) { return record->refs; }
inline void live_free(Counted* record) { record->free(record); }

// A reference for a caller that holds one already.
template <class T>
void hold(T* record) {
  live_refs(record).fetch_add(1, std::memory_order_relaxed);
}

// A reference raised from above zero only: a count that has reached zero
// belongs to the release that is freeing the record, whether or not the
// record has left its set yet.
template <class T>
bool try_hold(T* record) {
  std::atomic<int>& refs = live_refs(record);
  int n = refs.load(std::memory_order_relaxed);
  while (n > 0 && !refs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) {
  }
  return n > 0;
}

template <class T>
void release(T* record) {
  if (live_refs(record).fetch_sub(1, std::memory_order_acq_rel) == 1) live_free(record);
}

// One reference on a record, given back when the Ref goes. Empty when the
// record was refused.
template <class T>
class Ref {
 public:
  Ref() = default;
  // For a record the caller knows to be alive (it holds one itself).
  static Ref also(T* record) {
    hold(record);
    return Ref(record);
  }
  // Takes over a reference already raised.
  static Ref adopt(T* record) { return Ref(record); }
  Ref(Ref&& other) noexcept : record_(other.record_) { other.record_ = nullptr; }
  Ref& operator=(Ref&& other) noexcept {
    std::swap(record_, other.record_);
    return *this;
  }
  ~Ref() {
    if (record_ != nullptr) release(record_);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  bool held() const { return record_ != nullptr; }
  T* get() const { return record_; }

 private:
  explicit Ref(T* record) : record_(record) {}
  T* record_ = nullptr;
};

// The records of kind T that a dispatch running on this thread holds for its
// whole length (up to two, as a connection's two ports). Innermost first,
// for dispatches nested through a handler. While one is registered here, a
// call on this thread that names it may take its reference without looking
// it up: it cannot be freed under the call.
template <class T>
class HeldHere {
 public:
  explicit HeldHere(const T* first, const T* second = nullptr)
      : first_(first), second_(second), outer_(innermost_) {
    innermost_ = this;
  }
  ~HeldHere() { innermost_ = outer_; }
  HeldHere(const HeldHere&) = delete;
  HeldHere& operator=(const HeldHere&) = delete;

  static bool holds(const T* record) {
    for (const HeldHere* h = innermost_; h != nullptr; h = h->outer_)
      if (record == h->first_ || record == h->second_) return true;
    return false;
  }

 private:
  // Looked up by every call on a record: read beside the thread pointer (the
  // initial-exec model) rather than through __tls_get_addr, for a pointer's
  // room in the static TLS block, which glibc keeps spare also for a library
  // opened after start-up. Named directly, never through a reference: a
  // reference to it is null-checked under UBSan, and in an executable the
  // linker turns the add that check reads its flags from into a lea.
  static inline thread_local const HeldHere* innermost_ __attribute__((tls_model("initial-exec"))) = nullptr;
  const T* first_;
  const T* second_;
  const HeldHere* outer_;
};

// A reference held for one dispatch and lent, while it runs, to the calls
// made on this thread that name the record.
template <class T>
class Held {
 public:
  explicit Held(T* record) : ref_(Ref<T>::also(record)), here_(record) {}

 private:
  Ref<T> ref_;
  HeldHere<T> here_;  // unregistered before the reference goes
};

// The live records of one kind, process-wide. A process holds a few: a
// sorted vector is the smallest code and the quickest look-up at that size.
// Never destroyed: records may be released from threads still running at
// exit.
template <class T>
class LiveSet {
 public:
  LiveSet() = default;
  LiveSet(const LiveSet&) = delete;
  LiveSet& operator=(const LiveSet&) = delete;
  // The process's set of the kind.
  static LiveSet& instance() {
    static auto* set = new LiveSet();
    return *set;
  }

  // Guards the set; add, remove and hold_locked want it held. A layer may
  // let it guard its records' fields too.
  Mutex& lock() { return mu_; }
  bool add(const T* record) {  // false when out of memory
    auto at = std::lower_bound(sorted_.begin(), sorted_.end(), record);
    if (at != sorted_.end() && *at == record) return true;
    try {
      sorted_.insert(at, record);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  bool remove(const T* record) {
    auto at = std::lower_bound(sorted_.begin(), sorted_.end(), record);
    if (at == sorted_.end() || *at != record) return false;
    sorted_.erase(at);
    return true;
  }

  // The one way from a pointer someone gave to a reference: found in the set
  // under its lock, then raised from above zero. Refused (empty) for a
  // record not here or on its way out.
  Ref<T> hold_locked(T* record) {
    if (record == nullptr || !std::binary_search(sorted_.begin(), sorted_.end(), record) ||
        !try_hold(record))
      return Ref<T>();
    return Ref<T>::adopt(record);
  }
  Ref<T> hold(T* record) {
    std::lock_guard<Mutex> guard(mu_);
    return hold_locked(record);
  }

 private:
  Mutex mu_;
  std::vector<const T*> sorted_;
};

}  // namespace lifetime

#endif  // ORVANE_LIFETIME_LIVE_SET_HH
