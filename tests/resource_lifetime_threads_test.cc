// Deinitialize against calls in flight on other threads, every kind of call:
// each call returns one of its documented codes and nothing is read after it
// was freed (the sanitizer builds are the judges). A test hook holds a call
// at the worst place, so each window is hit every run, not by luck. Rounds
// come from ORVANE_STRESS_ROUNDS (docs/reliability.md gives the long run).
#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvane_resource.h"
#include "resource_fixture.hh"
#include "common/test_hooks.h"

namespace orvane_test {
namespace {

int stress_rounds(int fallback) {
  const char* env = std::getenv("ORVANE_STRESS_ROUNDS");
  int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : fallback;
}

void noop_request(orvane_resource_h, int, const char*, int, orvane_payload_h, void*) {}
void noop_status(orvane_resource_h, bool, void*) {}

// What one call kind needs: a payload and two messages made once.
struct Inputs {
  Inputs() {
    orvane_payload_create(&payload);
    orvane_payload_set_int(payload, "x", 1);
    orvane_push_msg_create(&push);
    orvane_push_msg_set_uri(push, "/p");
    orvane_notification_msg_create(&noti);
    orvane_notification_msg_set_uri(noti, "/n");
  }
  ~Inputs() {
    orvane_payload_destroy(payload);
    orvane_push_msg_destroy(push);
    orvane_notification_msg_destroy(noti);
  }
  orvane_payload_h payload = nullptr;
  orvane_push_msg_h push = nullptr;
  orvane_notification_msg_h noti = nullptr;
};

struct CallKind {
  const char* name;
  std::function<int(orvane_resource_h, const Inputs&)> call;
};

int get_uris(orvane_resource_h h) {
  int count = 0;
  char** uris = nullptr;
  int ret = orvane_resource_get_uris(h, &count, &uris);
  if (ret == ORVANE_RESOURCE_ERROR_NONE) {
    for (int i = 0; i < count; ++i) free(uris[i]);
    free(uris);
  }
  return ret;
}

const std::vector<CallKind>& call_kinds() {
  static const std::vector<CallKind> kinds = {
      {"notify", [](orvane_resource_h h, const Inputs& in) {
         return orvane_resource_notify(h, "/a", in.payload);
       }},
      {"send_response", [](orvane_resource_h h, const Inputs& in) {
         return orvane_resource_send_response(h, 7, "/a", in.payload, true);
       }},
      {"get_uris", [](orvane_resource_h h, const Inputs&) { return get_uris(h); }},
      {"set_request_cb", [](orvane_resource_h h, const Inputs&) {
         return orvane_resource_set_request_cb(h, noop_request, nullptr);
       }},
      {"unset_request_cb", [](orvane_resource_h h, const Inputs&) {
         return orvane_resource_unset_request_cb(h);
       }},
      {"set_cloud_registration_status_cb", [](orvane_resource_h h, const Inputs&) {
         return orvane_resource_set_cloud_registration_status_cb(h, noop_status, nullptr);
       }},
      {"unset_cloud_registration_status_cb", [](orvane_resource_h h, const Inputs&) {
         return orvane_resource_unset_cloud_registration_status_cb(h);
       }},
      {"send_push_msg", [](orvane_resource_h h, const Inputs& in) {
         return orvane_send_push_msg(h, in.push);
       }},
      {"send_notification_msg", [](orvane_resource_h h, const Inputs& in) {
         return orvane_send_notification_msg(h, in.noti);
       }},
  };
  return kinds;
}

// Success, a failed call, or (once deinitialized) a handle refused.
bool documented(int ret) {
  return ret == ORVANE_RESOURCE_ERROR_NONE || ret == ORVANE_RESOURCE_ERROR_OPERATION_FAILED ||
         ret == ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
}

// Several threads call while the main thread deinitializes; each thread has
// made a call before the deinitialize starts, and goes on calling after it,
// so calls in flight, calls queued behind them and late calls all happen.
// Events keep arriving on the main loop meanwhile.
TEST(ResourceLifetimeThreads, DeinitializeRacesEveryKindOfCall) {
  constexpr int kThreads = 3;
  const int rounds = stress_rounds(6);
  FakeService service;
  Inputs in;
  for (const CallKind& kind : call_kinds()) {
    SCOPED_TRACE(kind.name);
    std::atomic<int> undocumented{0}, refused{0};
    for (int round = 0; round < rounds; ++round) {
      Client client;
      client.connect();
      ASSERT_EQ(orvane_resource_set_request_cb(client.handle, noop_request, nullptr),
                ORVANE_RESOURCE_ERROR_NONE);
      orvane_resource_h handle = client.handle;
      std::atomic<int> started{0};
      std::atomic<bool> deinitialized{false}, stop{false};
      std::vector<std::thread> callers;
      for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&] {
          bool counted = false;
          while (!stop) {
            int ret = kind.call(handle, in);
            if (!documented(ret)) ++undocumented;
            if (deinitialized && ret == ORVANE_RESOURCE_ERROR_INVALID_PARAMETER) {
              ++refused;
              break;
            }
            if (!counted) ++started, counted = true;
          }
        });
      }
      service.send_request_event(service.last_request_delegate(), round, "/a", 1, "{}");
      ASSERT_TRUE(run_default_loop_until([&] { return started == kThreads; }));
      client.deinitialize();
      deinitialized = true;
      run_default_loop_for(5);
      stop = true;
      for (auto& t : callers) t.join();
    }
    EXPECT_EQ(undocumented.load(), 0);
    EXPECT_GT(refused.load(), 0);  // late calls met a released handle
  }
}

// A call held by the hook while the main thread deinitializes; released
// once deinitialize has returned.
struct Held {
  std::mutex mu;
  std::condition_variable cv;
  orvane::test_hooks::Point point = orvane::test_hooks::kBeforeSend;
  bool armed = false;
  bool holding = false;
  bool release = false;
  int hits = 0;

  static Held& get() {
    static Held held;
    return held;
  }
  static void hook(orvane::test_hooks::Point point, const void*) {
    Held& h = get();
    std::unique_lock<std::mutex> lock(h.mu);
    if (!h.armed || point != h.point) return;
    h.armed = false;
    h.holding = true;
    ++h.hits;
    h.cv.notify_all();
    h.cv.wait(lock, [&] { return h.release; });
  }
  void arm(orvane::test_hooks::Point at) {
    std::lock_guard<std::mutex> lock(mu);
    point = at;
    armed = true;
    holding = release = false;
    hits = 0;
  }
  bool wait_holding() {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return holding; });
  }
  void let_go() {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
    cv.notify_all();
  }
};

struct HookCase {
  orvane::test_hooks::Point point;
  const char* where;
};

class ResourceHeldCall : public ::testing::TestWithParam<HookCase> {
 protected:
  void SetUp() override { orvane::test_hooks::set(&Held::hook); }
  void TearDown() override { orvane::test_hooks::set(nullptr); }
};

// The call has its handle (or has read the main port) when the handle is
// deinitialized and its proxy and facility proxy released; it then goes on
// and must fail with its documented code without touching what was freed.
TEST_P(ResourceHeldCall, DeinitializeWhileACallIsHeldInTheWindow) {
  FakeService service;
  Inputs in;
  for (const CallKind& kind : call_kinds()) {
    SCOPED_TRACE(std::string(kind.name) + " held " + GetParam().where);
    Client client;
    client.connect();
    Held& held = Held::get();
    held.arm(GetParam().point);
    std::atomic<int> ret{1};
    std::thread caller([&] { ret = kind.call(client.handle, in); });
    ASSERT_TRUE(held.wait_holding());
    client.deinitialize();  // returns while the call is held
    held.let_go();
    caller.join();
    EXPECT_EQ(held.hits, 1);
    EXPECT_EQ(ret.load(), ORVANE_RESOURCE_ERROR_OPERATION_FAILED);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ResourceHeldCall,
    ::testing::Values(HookCase{orvane::test_hooks::kHandleTaken, "after taking the handle"},
                      HookCase{orvane::test_hooks::kBeforeSend, "before the facility"}),
    [](const ::testing::TestParamInfo<HookCase>& info) {
      return info.param.point == orvane::test_hooks::kHandleTaken ? "HandleTaken" : "BeforeSend";
    });

// Registrations and unregistrations on a thread while events for those
// delegates arrive on the main loop: the delegate list is only touched under
// its lock (ThreadSanitizer judges), and events still reach the callback.
TEST(ResourceLifetimeThreads, DelegatesChangeOnAThreadWhileEventsArrive) {
  FakeService service;
  Client client;
  client.connect();
  std::atomic<int> statuses{0};
  auto on_status = [](orvane_resource_h, bool, void* n) { ++*static_cast<std::atomic<int>*>(n); };
  ASSERT_EQ(orvane_resource_set_cloud_registration_status_cb(client.handle, on_status, &statuses),
            ORVANE_RESOURCE_ERROR_NONE);
  std::atomic<bool> stop{false};
  std::atomic<int> changes{0};
  std::thread changer([&] {
    for (int i = 0; !stop; ++i) {
      if (i % 2 == 0)
        orvane_resource_set_request_cb(client.handle, noop_request, nullptr);
      else
        orvane_resource_unset_request_cb(client.handle);
      orvane_resource_set_cloud_registration_status_cb(client.handle, on_status, &statuses);
      ++changes;
    }
  });
  const int rounds = stress_rounds(6) * 20;
  bool status = false;
  for (int i = 0; i < rounds; ++i) {
    status = !status;
    service.send_reg_status_event(service.last_reg_status_delegate(), status);
    run_default_loop_for(2);
  }
  ASSERT_TRUE(run_default_loop_until([&] { return changes > 10; }));
  stop = true;
  changer.join();
  EXPECT_GT(statuses.load(), 0);
}

}  // namespace
}  // namespace orvane_test
