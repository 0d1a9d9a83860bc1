// Failing cJSON allocations on purpose. The hooks are process-wide, so only
// test programs of their own use this, and every scope restores them.
#ifndef ORVANE_TEST_OOM_HOOKS_HH
#define ORVANE_TEST_OOM_HOOKS_HH

#include <cJSON.h>

#include <cstdlib>

#include "log_capture.hh"

namespace orvane_test {

inline int& allocations_left() {
  static int left = -1;  // -1: no limit
  return left;
}

inline void* limited_malloc(size_t size) {
  int& left = allocations_left();
  if (left == 0) return nullptr;
  if (left > 0) --left;
  return std::malloc(size);
}

// While alive, cJSON's first n allocations succeed and every later one fails.
class FailCJsonAfter {
 public:
  explicit FailCJsonAfter(int n) {
    allocations_left() = n;
    cJSON_Hooks hooks{limited_malloc, std::free};
    cJSON_InitHooks(&hooks);
  }
  ~FailCJsonAfter() {
    allocations_left() = -1;
    cJSON_InitHooks(nullptr);
  }
  FailCJsonAfter(const FailCJsonAfter&) = delete;
  FailCJsonAfter& operator=(const FailCJsonAfter&) = delete;
};

// Runs call() with n = 0, 1, 2, ... cJSON allocations allowed until it
// returns NONE. prepare() runs before each attempt with the hooks at their
// defaults, and the log is cleared; check(rc, n) looks at each failed attempt.
// Returns how many attempts failed, or -1 when none succeeded.
template <typename Prepare, typename Call, typename Check>
int RetryUnderLimit(LogCapture& log, Prepare prepare, Call call, Check check, int most = 64) {
  for (int n = 0; n < most; ++n) {
    prepare();
    log.clear();
    int rc;
    {
      FailCJsonAfter limit(n);
      rc = call();
    }
    if (rc == 0) return n;
    check(rc, n);
  }
  return -1;
}

}  // namespace orvane_test

#endif  // ORVANE_TEST_OOM_HOOKS_HH
