// Method calls from several threads at once on one proxy: each call must
// read its own reply, never another thread's.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "proxy_harness.hh"

using namespace orvane_test;

namespace {

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 10000;

TEST(ProxySendThreads, EveryCallGetsItsOwnReply) {
  FakeService service;
  // The service answers each request with the request id it carried.
  service.set_reply_fn(
      [](const ovwire::Request& r) { return ovwire::make_int_reply(r.req_id); });
  ProxyHarness h;
  ASSERT_TRUE(h.connect());

  std::atomic<int> crossed{0};
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsPerThread; ++i) {
        const int req_id = t * kCallsPerThread + i + 1;  // distinct across threads
        int got = rpc_port_proxy_ov_resource_invoke_send_response(h.proxy, req_id, true, "/u", "{}");
        if (got != req_id) crossed.fetch_add(1);
      }
      done.fetch_add(1);
    });
  }
  // The main loop is not needed for replies; run nothing here.
  for (auto& th : threads) th.join();
  EXPECT_EQ(kThreads, done.load());
  EXPECT_EQ(0, crossed.load());
  EXPECT_EQ(static_cast<size_t>(kThreads * kCallsPerThread),
            service.requests(ovwire::kSendResponse).size());
}

}  // namespace
