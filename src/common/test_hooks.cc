// The hook of test builds (nothing in the shipped library).
#include "common/test_hooks.h"

#ifdef ORVANE_TEST_HOOKS

#include <atomic>

namespace orvane::test_hooks {
namespace {
std::atomic<Hook> g_hook{nullptr};
}  // namespace

void set(Hook hook) { g_hook.store(hook); }

void run(Point point, const void* object) {
  if (Hook hook = g_hook.load()) hook(point, object);
}

}  // namespace orvane::test_hooks

#endif
