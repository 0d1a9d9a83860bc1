// Points where a test build stops a call on purpose, to hit a window between
// two threads every time instead of by luck. Compiled into the test archive
// only; the shipped library has no hook and no cost.
#ifndef ORVANE_TEST_HOOKS_H
#define ORVANE_TEST_HOOKS_H

#ifdef ORVANE_TEST_HOOKS

namespace orvane::test_hooks {

enum Point {
  kHandleTaken,  // a resource call has taken its handle, before its proxy is read
  kBeforeSend,   // a method has read the main port, before the facility has it
};

// Called with the point and the handle or proxy the call is on.
using Hook = void (*)(Point point, const void* object);
void set(Hook hook);  // null removes it
void run(Point point, const void* object);

}  // namespace orvane::test_hooks

#define ORVANE_TEST_HOOK(point, object) \
  ::orvane::test_hooks::run(::orvane::test_hooks::point, object)

#else

#define ORVANE_TEST_HOOK(point, object) ((void)0)

#endif

#endif  // ORVANE_TEST_HOOKS_H
