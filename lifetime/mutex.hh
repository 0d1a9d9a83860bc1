// The lock of the guards every call takes (a stream's sides, the live sets,
// the delegate lists): one word, locked and unlocked inline with one atomic
// instruction each while no other thread wants it, where pthread_mutex_lock
// and unlock cost a call and a dozen instructions more each. A thread that
// finds it held sleeps in the kernel (futex) until the holder lets go, as
// on a pthread mutex. Not recursive; no owner, no priority inheritance: none
// of these locks needs them.
//
// The three states and the hand-over are the classic ones: 0 free, 1 held,
// 2 held with a sleeper possible. A locker that finds it held marks it 2
// before it sleeps, so the unlock that sees 2 wakes one sleeper, which marks
// it 2 again on taking it (another may still sleep).
#ifndef ORVANE_LIFETIME_MUTEX_HH
#define ORVANE_LIFETIME_MUTEX_HH

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace lifetime {

class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() {
    int seen = 0;
    if (!state_.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed))
      wait(seen);
  }
  bool try_lock() {
    int seen = 0;
    return state_.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void unlock() {
    if (state_.exchange(0, std::memory_order_release) == 2) wake();
  }

 private:
  __attribute__((noinline)) void wait(int seen) {
    if (seen != 2) seen = state_.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
      ::syscall(SYS_futex, word(), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
      seen = state_.exchange(2, std::memory_order_acquire);
    }
  }
  __attribute__((noinline)) void wake() { ::syscall(SYS_futex, word(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }
  int* word() { return reinterpret_cast<int*>(&state_); }

  static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
                "the futex word is the atomic itself");
  std::atomic<int> state_{0};
};

}  // namespace lifetime

#endif  // ORVANE_LIFETIME_MUTEX_HH
