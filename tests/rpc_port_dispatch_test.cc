// Calls on ports from inside a dispatch: the dispatch holds its own
// connection's ports for the calls its handlers make, and only those; any
// other port, and its own once the dispatch is over, is found live or refused
// as a call from outside would be (ASan sees a port followed after its free).
#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "rpc-port-service.hh"
#include "rpc-port.h"
#include "rpc_port_harness.hh"

namespace {

using rpt::Parcel;
using rpt::TestService;

// A connected proxy whose received handler runs inside(); ports are those of
// its connection.
struct Client {
  rpc_port_proxy_h proxy = nullptr;
  rpc_port_h main = nullptr;
  rpc_port_h callback = nullptr;
  int received = 0;
  std::function<void(Client&)> inside;

  Client() {
    EXPECT_EQ(rpc_port_proxy_create(&proxy), RPC_PORT_ERROR_NONE);
    rpc_port_proxy_add_connected_event_cb(
        proxy,
        [](const char*, const char*, rpc_port_h port, void* self) {
          static_cast<Client*>(self)->main = port;
        },
        this);
    rpc_port_proxy_add_received_event_cb(
        proxy,
        [](const char*, const char*, void* data) {
          auto* self = static_cast<Client*>(data);
          ++self->received;
          if (self->inside) self->inside(*self);
        },
        this);
  }
  ~Client() { destroy(); }
  void destroy() {
    if (proxy != nullptr) {
      EXPECT_EQ(rpc_port_proxy_destroy(proxy), RPC_PORT_ERROR_NONE);
    }
    proxy = nullptr;
  }
  bool connect() {
    if (rpc_port_proxy_connect(proxy, TestService::kAppId, TestService::kPort) != 0) return false;
    if (!rpt::loop_until([&] { return main != nullptr; })) return false;
    return rpc_port_proxy_get_port(proxy, RPC_PORT_PORT_CALLBACK, &callback) == RPC_PORT_ERROR_NONE;
  }
};

// What a handler's calls on a port gave.
struct Outcome {
  int send = -1;
  int read = -1;
  int value = -1000;  // first int32 of the parcel read, when one was
};

// A request [value] on main and its reply, or the event waiting on callback.
Outcome use(rpc_port_h main, rpc_port_h callback) {
  Outcome out;
  if (main != nullptr) {
    Parcel request = rpt::make_parcel({41});
    out.send = rpc_port_parcel_send(request.get(), main);
  }
  rpc_port_parcel_h got = nullptr;
  out.read = rpc_port_parcel_create_from_port(&got, main != nullptr ? main : callback);
  if (got != nullptr) {
    out.value = rpt::first_int(got);
    rpc_port_parcel_destroy(got);
  }
  return out;
}

class DispatchPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = std::make_unique<TestService>();
    ASSERT_TRUE(service_->listening()) << service_->error();
    // Replies [0, value + 1] to each request [value].
    service_->set_on_request([](rpcport::Connection& c, rpc_port_parcel_h p) {
      Parcel reply = rpt::make_parcel({0, rpt::first_int(p) + 1});
      c.send_main(reply.get());
    });
  }
  // An event [value] to the connection made last.
  void send_event(int value) {
    Parcel ev = rpt::make_parcel({value});
    int rc = -1;
    service_->with_connection([&](rpcport::Connection& c) { rc = c.send_callback(ev.get()); });
    ASSERT_EQ(rc, 0);
  }

  rpt::RuntimeDir dir_;
  std::unique_ptr<TestService> service_;
};

TEST_F(DispatchPorts, AHandlerUsesItsOwnPortsForTheEventAndForACall) {
  Client a;
  ASSERT_TRUE(a.connect());
  Outcome event, call;
  a.inside = [&](Client& self) {
    event = use(nullptr, self.callback);
    call = use(self.main, nullptr);
  };
  send_event(7);
  ASSERT_TRUE(rpt::loop_until([&] { return a.received == 1; }));
  EXPECT_EQ(event.read, RPC_PORT_ERROR_NONE);
  EXPECT_EQ(event.value, 7);
  EXPECT_EQ(call.send, RPC_PORT_ERROR_NONE);
  EXPECT_EQ(call.read, RPC_PORT_ERROR_NONE);
  EXPECT_EQ(call.value, 0);  // the reply marker; its result follows
  EXPECT_EQ(service_->requests().size(), 1u);
}

// The ports of a proxy destroyed before are refused inside another proxy's
// dispatch: only the dispatching connection's own are taken without a look-up.
// (a made first, so that its ports cannot take the freed ones' addresses).
TEST_F(DispatchPorts, ThePortsOfAProxyGoneAreRefusedInsideAnotherOnesDispatch) {
  Client a;
  ASSERT_TRUE(a.connect());
  rpc_port_h gone_main = nullptr, gone_callback = nullptr;
  {
    Client b;
    ASSERT_TRUE(b.connect());
    gone_main = b.main;
    gone_callback = b.callback;
  }
  // The events go to the connection made last that is still open: a's.
  ASSERT_TRUE(rpt::loop_until([&] { return service_->disconnects() == 1; }));
  Outcome on_main, on_callback, own;
  a.inside = [&](Client& self) {
    on_main = use(gone_main, nullptr);
    on_callback = use(nullptr, gone_callback);
    own = use(nullptr, self.callback);
  };
  send_event(3);
  ASSERT_TRUE(rpt::loop_until([&] { return a.received == 1; }));
  EXPECT_EQ(on_main.send, RPC_PORT_ERROR_IO_ERROR);
  EXPECT_EQ(on_main.read, RPC_PORT_ERROR_IO_ERROR);
  EXPECT_EQ(on_callback.read, RPC_PORT_ERROR_IO_ERROR);
  EXPECT_EQ(own.value, 3);
  EXPECT_TRUE(service_->requests().empty());
}

// A handler that destroys its own proxy may still name its ports: the
// dispatch keeps them, and they fail. Once the dispatch is over the proxy is
// freed, and its ports are refused.
TEST_F(DispatchPorts, AfterItsHandlerDestroyedThemThePortsFailThenAreRefused) {
  Client a;
  ASSERT_TRUE(a.connect());
  rpc_port_h main = a.main;
  Outcome after_destroy;
  a.inside = [&](Client& self) {
    self.destroy();
    after_destroy = use(self.main, nullptr);
  };
  send_event(1);
  ASSERT_TRUE(rpt::loop_until([&] { return a.received == 1; }));
  EXPECT_EQ(after_destroy.send, RPC_PORT_ERROR_IO_ERROR);
  EXPECT_EQ(after_destroy.read, RPC_PORT_ERROR_IO_ERROR);
  Outcome later = use(main, nullptr);
  EXPECT_EQ(later.send, RPC_PORT_ERROR_IO_ERROR);
  EXPECT_EQ(later.read, RPC_PORT_ERROR_IO_ERROR);
  EXPECT_TRUE(service_->requests().empty());
}

}  // namespace
