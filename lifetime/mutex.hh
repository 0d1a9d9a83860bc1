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
//
// Under ThreadSanitizer each lock and unlock is announced to it, so that it
// checks the order the locks are taken in as it does for a pthread mutex.
#ifndef ORVANE_LIFETIME_MUTEX_HH
#define ORVANE_LIFETIME_MUTEX_HH

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#if defined(__SANITIZE_THREAD__)
#define ORVANE_MUTEX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANE_MUTEX_TSAN 1
#endif
#endif
#ifdef ORVANE_MUTEX_TSAN
#include <sanitizer/tsan_interface.h>
#define ORVANE_MUTEX_ANNOTATE(call) call
#else
#define ORVANE_MUTEX_ANNOTATE(call) ((void)0)
#endif

namespace lifetime {

class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

#ifdef ORVANE_MUTEX_TSAN
  ~Mutex() { __tsan_mutex_destroy(this, 0); }
#endif

  void lock() {
    ORVANE_MUTEX_ANNOTATE(__tsan_mutex_pre_lock(this, 0));
    int seen = 0;
    if (!state_.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed))
      wait(seen);
    ORVANE_MUTEX_ANNOTATE(__tsan_mutex_post_lock(this, 0, 0));
  }
  bool try_lock() {
    ORVANE_MUTEX_ANNOTATE(__tsan_mutex_pre_lock(this, __tsan_mutex_try_lock));
    int seen = 0;
    bool taken = state_.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed);
    ORVANE_MUTEX_ANNOTATE(__tsan_mutex_post_lock(
        this, taken ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0));
    return taken;
  }
  void unlock() {
    ORVANE_MUTEX_ANNOTATE(__tsan_mutex_pre_unlock(this, 0));
    if (state_.exchange(0, std::memory_order_release) == 2) wake();
    ORVANE_MUTEX_ANNOTATE(__tsan_mutex_post_unlock(this, 0));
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
