// The facility used from several threads at once: concurrent sends on one
// port stay whole frames, blocked readers wake on a hang-up, and a service
// can be destroyed from a thread other than its own.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "rpc-port-service.hh"
#include "rpc-port.h"
#include "orvane_config.h"
#include "rpc_port_harness.hh"

namespace {

using rpt::Parcel;
using rpt::TestProxy;
using rpt::TestService;

class RpcPortThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = std::make_unique<TestService>();
    ASSERT_TRUE(service_->listening());
    ASSERT_EQ(proxy_.connect(), 0);
    ASSERT_TRUE(proxy_.wait_connected());
  }
  rpt::RuntimeDir dir_;
  std::unique_ptr<TestService> service_;
  TestProxy proxy_;
};

TEST_F(RpcPortThreads, ConcurrentEventsFromManyThreadsArriveWhole) {
  constexpr int kThreads = 4, kEach = 50;
  std::string big(20000, 'e');  // larger than one socket write may take at once
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Parcel ev = rpt::make_parcel({1, t});
        rpc_port_parcel_write_string(ev.get(), big.c_str());
        service_->with_connection([&](rpcport::Connection& c) { EXPECT_EQ(c.send_callback(ev.get()), 0); });
      }
    });
  }
  bool all = rpt::loop_until([&] { return proxy_.received == kThreads * kEach; }, 10000);
  for (auto& s : senders) s.join();
  ASSERT_TRUE(all) << proxy_.received;
  for (int v : proxy_.event_values) EXPECT_EQ(v, 1);
  EXPECT_EQ(proxy_.disconnected, 0);
}

// Callers serialise their reads of the main port, as the proxy's mutex does;
// each gets the reply to its own request.
TEST_F(RpcPortThreads, CallsFromSeveralThreadsEachGetTheirReply) {
  service_->set_on_request([](rpcport::Connection& c, rpc_port_parcel_h p) {
    Parcel reply = rpt::make_parcel({0, rpt::first_int(p)});
    c.send_main(reply.get());
  });
  std::mutex call_mu;
  std::atomic<int> good{0};
  rpc_port_h main = proxy_.main_port;
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        int tag = t * 1000 + i;
        std::lock_guard<std::mutex> lock(call_mu);
        Parcel req = rpt::make_parcel({tag});
        if (rpc_port_parcel_send(req.get(), main) != 0) return;
        rpc_port_parcel_h p = nullptr;
        if (rpc_port_parcel_create_from_port(&p, main) != 0) return;
        Parcel reply(p);
        int marker = -1, value = -1;
        rpc_port_parcel_read_int32(p, &marker);
        rpc_port_parcel_read_int32(p, &value);
        if (marker == 0 && value == tag) ++good;
      }
    });
  }
  // Meanwhile the main loop runs and events flow on the callback port.
  std::atomic<bool> done{false};
  std::thread events([&] {
    while (!done) {
      Parcel ev = rpt::make_parcel({1});
      service_->with_connection([&](rpcport::Connection& c) { c.send_callback(ev.get()); });
      g_usleep(1000);
    }
  });
  for (auto& c : callers) c.join();
  done = true;
  events.join();
  rpt::loop_for(20);
  EXPECT_EQ(good.load(), 100);
  EXPECT_EQ(proxy_.disconnected, 0);
}

TEST_F(RpcPortThreads, BlockedReaderWakesWhenTheServiceHangsUp) {
  rpc_port_h main = proxy_.main_port;
  std::atomic<long long> waited{-1};
  std::atomic<bool> got{true};
  std::thread reader([&] {
    long long t0 = rpt::now_ms();
    rpc_port_parcel_h p = nullptr;
    rpc_port_parcel_create_from_port(&p, main);
    got = p != nullptr;
    if (p != nullptr) rpc_port_parcel_destroy(p);
    waited = rpt::now_ms() - t0;
  });
  g_usleep(100 * 1000);
  service_->with_connection([](rpcport::Connection& c) { c.close(); });
  ASSERT_TRUE(rpt::loop_until([&] { return proxy_.disconnected == 1; }));
  reader.join();
  EXPECT_FALSE(got);
  EXPECT_LT(waited.load(), ORVANE_CALL_TIMEOUT_MS) << "woken by the call's deadline, not the hang-up";
}

// A destroy on another thread wakes a reader on the main port (blocked
// already, or just arriving) at once, and afterwards every handle of the
// proxy is refused without being followed (AddressSanitizer judges): its
// ports, and the proxy itself.
TEST_F(RpcPortThreads, DestroyFromAnotherThreadWakesAReaderAndRefusesItsHandles) {
  rpc_port_h main = proxy_.main_port;
  rpc_port_h callback = proxy_.callback_port();
  ASSERT_NE(callback, nullptr);
  std::atomic<bool> got{true};
  std::thread reader([&] {
    rpc_port_parcel_h p = nullptr;
    rpc_port_parcel_create_from_port(&p, main);
    got = p != nullptr;
    if (p != nullptr) rpc_port_parcel_destroy(p);
  });
  std::thread destroyer([&] { EXPECT_EQ(rpc_port_proxy_destroy(proxy_.handle()), RPC_PORT_ERROR_NONE); });
  destroyer.join();
  reader.join();  // woken by the destroy; no reply ever came
  EXPECT_FALSE(got);

  Parcel request = rpt::make_parcel({2});
  EXPECT_EQ(rpc_port_parcel_send(request.get(), main), RPC_PORT_ERROR_IO_ERROR);
  rpc_port_parcel_h p = nullptr;
  EXPECT_EQ(rpc_port_parcel_create_from_port(&p, callback), RPC_PORT_ERROR_IO_ERROR);
  EXPECT_EQ(p, nullptr);
  rpc_port_h port = nullptr;
  EXPECT_EQ(rpc_port_proxy_get_port(proxy_.handle(), RPC_PORT_PORT_MAIN, &port), RPC_PORT_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(rpc_port_proxy_connect(proxy_.handle(), TestService::kAppId, TestService::kPort),
            RPC_PORT_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(rpc_port_proxy_destroy(proxy_.handle()), RPC_PORT_ERROR_INVALID_PARAMETER);
}

TEST_F(RpcPortThreads, ServiceDestroyedFromAnotherThreadWhileBusy) {
  service_->set_on_request([](rpcport::Connection& c, rpc_port_parcel_h) {
    Parcel reply = rpt::make_parcel({0});
    c.send_main(reply.get());
  });
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    while (!stop) {
      bool sent = service_->with_connection([](rpcport::Connection& c) {
        Parcel ev = rpt::make_parcel({1});
        c.send_callback(ev.get());
      });
      if (!sent) break;
    }
  });
  Parcel req = rpt::make_parcel({2});
  rpc_port_parcel_send(req.get(), proxy_.main_port);
  rpt::loop_for(20);
  std::thread killer([&] {
    service_->stop();  // destroys the Service from here, not from its thread
  });
  killer.join();
  stop = true;
  sender.join();
  EXPECT_TRUE(rpt::loop_until([&] { return proxy_.disconnected == 1; }));
  EXPECT_NE(proxy_.connect(), 0);  // nobody listens any more
}

}  // namespace
