// Threads against one handle: deinitialize while other threads are inside
// calls (the one waiting for its reply wakes and fails, the one queued behind
// it fails without sending; nothing is freed under either), and calls
// from several threads while the connection goes away under them.
#include <glib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "orvane_config.h"
#include "proxy/internal.h"
#include "resource_fixture.hh"

namespace orvane_test {
namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A get_uris on its own thread that records how it ended.
struct BlockedCall {
  std::atomic<int> ret{1};
  std::atomic<long long> waited{-1};
  std::thread thread;

  explicit BlockedCall(orvane_resource_h handle) {
    thread = std::thread([this, handle] {
      const auto start = Clock::now();
      int count = 0;
      char** uris = nullptr;
      ret = orvane_resource_get_uris(handle, &count, &uris);
      waited = ms_since(start);
    });
  }
  ~BlockedCall() {
    if (thread.joinable()) thread.join();
  }
};

enum class Where { kLoopThread, kThirdThread };

class ResourceDeinitThreads : public ::testing::TestWithParam<Where> {};

TEST_P(ResourceDeinitThreads, DeinitializeWakesACallWaitingOnAnotherThread) {
  FakeService service;
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    service.set_answer(FakeService::Answer::kNormal);
    Client client;
    client.connect();
    service.set_answer(FakeService::Answer::kNever);
    service.clear_requests();
    BlockedCall call(client.handle);
    // The request has reached the service: the caller now waits for a reply,
    // and a second caller waits for the first to finish.
    ASSERT_TRUE(service.wait_for_requests(1));
    BlockedCall queued(client.handle);
    const auto queued_at = Clock::now();
    // The proxy's count: the owner's, and two for each call inside its method
    // (the resource call's and the method's own).
    const auto* proxy = client.handle->proxy;
    while (proxy->refs.load() < 5 && ms_since(queued_at) < 5000) g_usleep(100);
    ASSERT_EQ(proxy->refs.load(), 5);
    const auto start = Clock::now();
    if (GetParam() == Where::kLoopThread) {
      client.deinitialize();
    } else {
      std::thread other([&] { client.deinitialize(); });
      other.join();
    }
    call.thread.join();
    queued.thread.join();
    // Woken by the deinitialize: neither call ran to its deadline.
    EXPECT_LT(ms_since(start), ORVANE_CALL_TIMEOUT_MS);
    EXPECT_LT(call.waited.load(), ORVANE_CALL_TIMEOUT_MS);
    EXPECT_EQ(call.ret.load(), ORVANE_RESOURCE_ERROR_OPERATION_FAILED);
    EXPECT_EQ(queued.ret.load(), ORVANE_RESOURCE_ERROR_OPERATION_FAILED);
  }
}

INSTANTIATE_TEST_SUITE_P(FromEitherThread, ResourceDeinitThreads,
                         ::testing::Values(Where::kLoopThread, Where::kThirdThread),
                         [](const ::testing::TestParamInfo<Where>& info) {
                           return info.param == Where::kLoopThread ? "LoopThread" : "ThirdThread";
                         });

// Several threads notify while the service hangs up and the main loop tells
// the handle: calls before succeed, calls after fail, none crashes or races.
TEST(ResourceCallsDuringHangUps, CallsFromSeveralThreadsWhileTheConnectionGoes) {
  FakeService service;
  Client client;
  client.connect();
  orvane_payload_h payload = nullptr;
  ASSERT_EQ(orvane_payload_create(&payload), ORVANE_RESOURCE_ERROR_NONE);
  std::atomic<int> ok{0}, failed{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      while (!stop) {
        int ret = orvane_resource_notify(client.handle, "/a", payload);
        (ret == ORVANE_RESOURCE_ERROR_NONE ? ok : failed)++;
      }
    });
  }
  ASSERT_TRUE(run_default_loop_until([&] { return ok > 50; }));
  service.close_clients();
  ASSERT_TRUE(run_default_loop_until([&] { return client.statuses.size() == 2; }));
  const int failed_before = failed;
  run_default_loop_until([&] { return failed > failed_before + 50; }, 2000);
  stop = true;
  for (auto& t : callers) t.join();
  EXPECT_GT(failed.load(), failed_before);
  orvane_payload_destroy(payload);
}

}  // namespace
}  // namespace orvane_test
