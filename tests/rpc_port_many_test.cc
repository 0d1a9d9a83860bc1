// One service, many connections: each connection gets its own replies and
// events in the order they were sent, hang-ups end only their own
// connection, and a crowd of ready connections is served in bounded batches
// that let the loop's other sources run in between. Run with a few
// connections and with enough for the service to watch them through one
// epoll set.
#include <glib.h>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "rpc-port-service.hh"
#include "rpc-port.h"
#include "rpc_port_harness.hh"

namespace {

using rpt::Parcel;
using rpt::TestProxy;
using rpt::TestService;

// Two int32s, as each request and reply here carries: the proxy's number and
// the request's number on it.
std::pair<int, int> two_ints(rpc_port_parcel_h p) {
  int a = -1, b = -1;
  rpc_port_parcel_read_int32(p, &a);
  rpc_port_parcel_read_int32(p, &b);
  return {a, b};
}

class RpcPortMany : public ::testing::Test {
 protected:
  // A few connections sit in the service's source itself; forty are more
  // than it polls one by one.
  static constexpr int kSizes[] = {3, 40};

  // A new service, its requests echoed.
  void start() {
    proxies_.clear();
    service_.reset();  // the last one's socket goes first
    seen_.clear();
    by_proxy_.clear();
    service_ = std::make_unique<TestService>();
    ASSERT_TRUE(service_->listening()) << service_->error();
    // Echoes each request and notes which connection it came on.
    service_->set_on_request([this](rpcport::Connection& c, rpc_port_parcel_h p) {
      std::pair<int, int> got = two_ints(p);
      {
        std::lock_guard<std::mutex> lock(mu_);
        seen_[c.id()].push_back(got);
        by_proxy_[got.first] = &c;
      }
      Parcel reply = rpt::make_parcel({got.first, got.second});
      c.send_main(reply.get());
    });
  }

  void connect(int n) {
    for (int k = 0; k < n; ++k) {
      proxies_.push_back(std::make_unique<TestProxy>());
      ASSERT_EQ(proxies_.back()->connect(), RPC_PORT_ERROR_NONE);
    }
    for (auto& p : proxies_) ASSERT_TRUE(p->wait_connected());
  }

  // Request number i from proxy k, and its reply.
  std::pair<int, int> call(int k, int i) {
    Parcel req = rpt::make_parcel({k, i});
    EXPECT_EQ(rpc_port_parcel_send(req.get(), proxies_[k]->main_port), 0);
    rpc_port_parcel_h p = nullptr;
    EXPECT_EQ(rpc_port_parcel_create_from_port(&p, proxies_[k]->main_port), 0);
    Parcel reply(p);
    return p != nullptr ? two_ints(p) : std::make_pair(-1, -1);
  }

  rpcport::Connection* connection_of(int k) {
    std::lock_guard<std::mutex> lock(mu_);
    return by_proxy_[k];
  }

  rpt::RuntimeDir dir_;
  std::unique_ptr<TestService> service_;
  std::vector<std::unique_ptr<TestProxy>> proxies_;
  std::mutex mu_;
  std::map<std::uint64_t, std::vector<std::pair<int, int>>> seen_;  // by connection id
  std::map<int, rpcport::Connection*> by_proxy_;
};

TEST_F(RpcPortMany, EachConnectionGetsItsOwnRepliesAndEventsInOrder) {
  for (int n : kSizes) {
    SCOPED_TRACE(n);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(connect(n));
    constexpr int kRounds = 3;
    // Round after round across every connection, so that each request
    // arrives while all the others are watched too.
    for (int i = 0; i < kRounds; ++i)
      for (int k = 0; k < n; ++k) EXPECT_EQ(call(k, i), std::make_pair(k, i));
    {
      std::lock_guard<std::mutex> lock(mu_);
      ASSERT_EQ(seen_.size(), static_cast<std::size_t>(n));
      for (auto& entry : seen_) {
        const auto& got = entry.second;
        ASSERT_EQ(got.size(), static_cast<std::size_t>(kRounds));
        for (int i = 0; i < kRounds; ++i) EXPECT_EQ(got[i], std::make_pair(got[0].first, i));
      }
    }
    // An event to each connection reaches its proxy and no other.
    for (int k = 0; k < n; ++k) {
      Parcel ev = rpt::make_parcel({k});
      EXPECT_EQ(connection_of(k)->send_callback(ev.get()), 0);
    }
    ASSERT_TRUE(rpt::loop_until([&] {
      for (auto& p : proxies_)
        if (p->received < 1) return false;
      return true;
    }));
    for (int k = 0; k < n; ++k) EXPECT_EQ(proxies_[k]->event_values, std::vector<int>{k});
    proxies_.clear();
    ASSERT_TRUE(rpt::loop_until([&] { return service_->disconnects() == n; }));
  }
}

TEST_F(RpcPortMany, AHangUpEndsOnlyItsOwnConnection) {
  for (int n : kSizes) {
    SCOPED_TRACE(n);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(connect(n));
    for (int k = 0; k < n; ++k) call(k, 0);
    // Every other proxy goes away; the service hears of each, once.
    for (int k = 1; k < n; k += 2) proxies_[k].reset();
    const int gone = n / 2;
    ASSERT_TRUE(rpt::loop_until([&] { return service_->disconnects() == gone; }));
    for (int k = 0; k < n; k += 2) EXPECT_EQ(call(k, 1), std::make_pair(k, 1));
    for (int k = 0; k < n; k += 2) EXPECT_EQ(proxies_[k]->disconnected, 0);
    // The service hangs up on the rest: each of them sees its own hang-up.
    for (int k = 0; k < n; k += 2) connection_of(k)->close();
    ASSERT_TRUE(rpt::loop_until([&] { return service_->disconnects() == n; }));
    for (int k = 0; k < n; k += 2) {
      ASSERT_TRUE(rpt::loop_until([&] { return proxies_[k]->disconnected == 1; }));
    }
    EXPECT_EQ(service_->connects(), n);
  }
}

// Many connections ready at once: a source of the default priority that
// becomes ready with them runs before all are served, and then they all are.
TEST_F(RpcPortMany, ACrowdIsServedInBatchesBetweenOtherSources) {
  constexpr int kCrowd = 100;
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(connect(kCrowd));
  std::promise<void> blocked, release;
  std::shared_future<void> go = release.get_future().share();
  // What the witness saw first: requests served when it first found any.
  struct Witness {
    TestService* service;
    std::size_t first_seen = 0;
  } witness{service_.get()};
  // The service's thread waits, so that every request is there when its
  // loop next looks; then a witness of the default priority joins, ready on
  // every pass until it has seen requests served.
  std::thread holder([&] {
    service_->thread().run([&] {
      blocked.set_value();
      go.wait();
      GSource* source = g_timeout_source_new(0);
      g_source_set_callback(
          source,
          [](gpointer data) -> gboolean {
            auto* w = static_cast<Witness*>(data);
            w->first_seen = w->service->requests().size();
            return w->first_seen == 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
          },
          &witness, nullptr);
      g_source_attach(source, service_->thread().ctx());
      g_source_unref(source);
    });
  });
  blocked.get_future().wait();
  for (int k = 0; k < kCrowd; ++k) {
    Parcel req = rpt::make_parcel({k, 0});
    ASSERT_EQ(rpc_port_parcel_send(req.get(), proxies_[k]->main_port), 0);
  }
  release.set_value();
  holder.join();
  ASSERT_TRUE(service_->wait_requests(kCrowd));
  std::size_t first_seen = 0;
  service_->thread().run([&] { first_seen = witness.first_seen; });  // it has run by now
  EXPECT_GT(first_seen, 0u);
  EXPECT_LT(first_seen, static_cast<std::size_t>(kCrowd)) << "all served in one pass";
}

}  // namespace
