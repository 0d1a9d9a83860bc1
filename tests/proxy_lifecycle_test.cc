// Proxy creation, connection, destruction and the connection events,
// against the fake thing service.
#include <gtest/gtest.h>
#include <last_result.h>

#include <chrono>
#include <thread>

#include "proxy_harness.hh"

using namespace orvane_test;

namespace {

// Adjacent literals are joined at compile time, so ORVANE_THING_SERVICE_APP_ID has to be a string
// literal macro; a variable there would not compile.
const char kConnectLine[] = "Failed to connect ov_resource(" ORVANE_THING_SERVICE_APP_ID ")";

// Each row spoils exactly one argument and keeps the others valid, so a failure points at the
// check for that argument.
TEST(ProxyCreate, RefusesNullArgumentsAndLeavesOutParameter) {
  rpc_port_proxy_ov_resource_connection_cbs cbs = {nullptr, nullptr, nullptr};
  // The value 0x1 is only compared, never dereferenced. Starting from null would hide a create
  // that clears the out parameter on failure.
  auto* sentinel = reinterpret_cast<rpc_port_proxy_ov_resource_h>(0x1);
  struct Case {
    const char* app_id;
    rpc_port_proxy_ov_resource_connection_cbs* cbs;
    bool with_out;
  } cases[] = {
      {nullptr, &cbs, true},
      {ORVANE_THING_SERVICE_APP_ID, nullptr, true},
      {ORVANE_THING_SERVICE_APP_ID, &cbs, false},
  };
  for (const auto& c : cases) {
    LogCapture log;
    rpc_port_proxy_ov_resource_h out = sentinel;
    EXPECT_EQ(-1, rpc_port_proxy_ov_resource_create(c.app_id, c.cbs, nullptr,
                                                    c.with_out ? &out : nullptr));
    // In the third row out is never handed over, so this holds by itself there; the return value
    // and the log line carry that case.
    EXPECT_EQ(sentinel, out);
    EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "rpc_port_proxy_ov_resource_create",
                               "Invalid parameter"))
        << log.dump();
  }
}

TEST(ProxyCreate, ConnectAndDestroyRefuseNull) {
  LogCapture log;
  EXPECT_EQ(-1, rpc_port_proxy_ov_resource_connect(nullptr));
  EXPECT_EQ(-1, rpc_port_proxy_ov_resource_destroy(nullptr));
  EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "rpc_port_proxy_ov_resource_connect",
                             "Invalid parameter"));
  EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "rpc_port_proxy_ov_resource_destroy",
                             "Invalid parameter"));
}

TEST(ProxyConnect, NoServiceListeningPassesTheFacilityCodeOn) {
  FakeService service(/*listen=*/false);
  ProxyHarness h;
  ASSERT_NE(nullptr, h.proxy);
  LogCapture log;
  // The refusal comes back from connect itself, without running the loop, and the code -5 arrives
  // unchanged rather than as a general -1.
  EXPECT_EQ(-5, rpc_port_proxy_ov_resource_connect(h.proxy));
  EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "rpc_port_proxy_ov_resource_connect", kConnectLine))
      << log.dump();
  // The proxy is still usable and destroyable after a refused connect.
  EXPECT_FALSE(rpc_port_proxy_ov_resource_invoke_is_update_ready(h.proxy));
}

// With no callback to count, the log is the only sign of progress. The service answers true
// throughout, so a false from the call can only be the proxy's own fallback.
TEST(ProxyConnect, AllNullCallbacksStillTrackTheConnection) {
  FakeService service;
  service.set_update_ready(true);
  rpc_port_proxy_ov_resource_connection_cbs cbs = {nullptr, nullptr, nullptr};
  rpc_port_proxy_ov_resource_h proxy = nullptr;
  ASSERT_EQ(0, rpc_port_proxy_ov_resource_create(ORVANE_THING_SERVICE_APP_ID, &cbs, nullptr, &proxy));
  LogCapture log;
  ASSERT_EQ(0, rpc_port_proxy_ov_resource_connect(proxy));
  // This waits for the endpoint line and then checks the connected line without waiting again, so
  // the handler has to have logged by the time the endpoint line is seen.
  ASSERT_TRUE(run_default_loop_until([&] {
    return log.contains("[__RPC_PORT__] endpoint(", DLOG_INFO, "RPC_PORT_PROXY");
  }));
  EXPECT_TRUE(has_proxy_line(log, DLOG_INFO, "__ov_resource_on_connected",
                             kProxyInfoLine))
      << log.dump();
  EXPECT_TRUE(rpc_port_proxy_ov_resource_invoke_is_update_ready(proxy));

  service.close_clients();
  ASSERT_TRUE(run_default_loop_until([&] {
    return has_proxy_line(log, DLOG_INFO, "__ov_resource_on_disconnected",
                          kProxyInfoLine);
  })) << log.dump();
  // The fake would still answer true, so false shows that the disconnected handler updated the
  // proxy's state even though the callback is null.
  EXPECT_FALSE(rpc_port_proxy_ov_resource_invoke_is_update_ready(proxy));
  EXPECT_EQ(0, rpc_port_proxy_ov_resource_destroy(proxy));
}

// The hook makes a blocking call from inside the connected event, so the proxy must already count
// as connected when it runs the callback. A handler that updated its state after the callback
// would return the fallback false here.
TEST(ProxyConnect, ConnectedCallbackMayAlreadyCallMethods) {
  FakeService service;
  service.set_update_ready(true);
  ProxyHarness h;
  int answers = 0;
  bool ready = false;
  // The hook has to be set before connect(), since the event is dispatched while connect() is
  // still running.
  h.on_connected_hook = [&] {
    ready = rpc_port_proxy_ov_resource_invoke_is_update_ready(h.proxy);
    ++answers;
  };
  ASSERT_TRUE(h.connect());
  EXPECT_EQ(1, answers);
  EXPECT_TRUE(ready);
  EXPECT_EQ(1u, service.requests(ovwire::kIsUpdateReady).size());
}

TEST(ProxyConnect, RejectedConnectionLeavesTheProxyNotConnected) {
  FakeService service;
  service.set_reject(true);
  ProxyHarness h;
  LogCapture log;
  // Connect reports only that the attempt started, so it returns 0 even here; the rejection
  // arrives later as an event on the default loop.
  ASSERT_EQ(0, rpc_port_proxy_ov_resource_connect(h.proxy));
  ASSERT_TRUE(run_default_loop_until([&] { return h.rejected > 0; }));
  EXPECT_EQ(0, h.connected);
  EXPECT_TRUE(has_proxy_line(log, DLOG_INFO, "__ov_resource_on_rejected",
                             kProxyInfoLine))
      << log.dump();
  EXPECT_EQ(-1, rpc_port_proxy_ov_resource_invoke_send_notify(h.proxy, "/a", "{}"));
  EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "rpc_port_proxy_ov_resource_invoke_send_notify",
                             "Not connected"));
}

TEST(ProxyConnect, ReconnectsOnASecondConnect) {
  FakeService service;
  ProxyHarness h;
  ASSERT_TRUE(h.connect());
  service.close_clients();
  // The disconnected event must be dispatched before connecting again; until then the proxy still
  // believes in the old connection.
  ASSERT_TRUE(run_default_loop_until([&] { return h.disconnected > 0; }));
  ASSERT_EQ(0, rpc_port_proxy_ov_resource_connect(h.proxy));
  // The counter runs on across connections: the first connect made it 1, so 2 means a second
  // connected event.
  ASSERT_TRUE(run_default_loop_until([&] { return h.connected == 2; }));
  EXPECT_EQ(0, rpc_port_proxy_ov_resource_invoke_unset_request_cb(h.proxy));
}

// A reply wait that cannot end with a reply returns the default, and the
// connection is dropped.
TEST(ProxyReplyWait, ServiceThatNeverAnswersOrHangsUpOrSendsGarbage) {
  // The three answers fail in different ways but must look the same to the caller: -1, the same
  // log line and a dropped connection.
  struct Case {
    FakeService::Answer answer;
    const char* name;
  } cases[] = {
      {FakeService::Answer::kNever, "never"},
      {FakeService::Answer::kHangUp, "hang-up"},
      {FakeService::Answer::kGarbage, "garbage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row ends with its connection lost, so each starts with a new service and proxy.
    FakeService service;
    ProxyHarness h;
    ASSERT_TRUE(h.connect());
    service.set_answer(c.answer);
    LogCapture log;
    // 1234 is a marker the call does not set, so reading 0 afterwards proves that the last result
    // was written and not just left alone.
    set_last_result(1234);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, rpc_port_proxy_ov_resource_invoke_send_response(h.proxy, 7, true, "/u", "{}"));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The 2000 ms on top of the timeout is slack for a slow machine. There is no lower bound,
    // because a hang-up or garbage may end the wait early.
    EXPECT_LT(waited, std::chrono::milliseconds(ORVANE_CALL_TIMEOUT_MS + 2000));
    EXPECT_EQ(0, get_last_result());  // the request was sent
    EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "rpc_port_proxy_ov_resource_invoke_send_response",
                               "Invalid protocol"))
        << log.dump();
    // The drop reaches the harness as an event, so the loop has to run before the counter can
    // move.
    EXPECT_TRUE(run_default_loop_until([&] { return h.disconnected > 0; }));
    EXPECT_EQ(-1, rpc_port_proxy_ov_resource_invoke_send_response(h.proxy, 8, true, "/u", "{}"));
  }
}

// The service has gone but the disconnected event has not been dispatched
// yet: the send fails and the call returns at once instead of waiting.
TEST(ProxyReplyWait, FailedSendReturnsAtOnceWithLastResultMinus5) {
  FakeService service;
  ProxyHarness h;
  ASSERT_TRUE(h.connect());
  service.close_clients();
  // The hang-up reaches the socket; the default loop does not run here, so
  // the proxy still believes it is connected.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  LogCapture log;
  set_last_result(1234);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, rpc_port_proxy_ov_resource_invoke_send_push_msg(h.proxy, "{}"));
  // The limit is the full call timeout without slack, so a call that waited for its reply would
  // fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ORVANE_CALL_TIMEOUT_MS))
      << "the call waited for its deadline";
  // The return value is -1 for a failed send and for a failed reply alike; the last result tells
  // them apart, -5 here against 0 once the request has gone out.
  EXPECT_EQ(-5, get_last_result());
  EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "rpc_port_proxy_ov_resource_invoke_send_push_msg",
                             "Failed to send parcel. result(-5)"))
      << log.dump();
  // This line belongs to the reply wait, so its absence shows that the wait was skipped.
  EXPECT_FALSE(log.contains("Invalid protocol"));
}

// The proxy is destroyed from inside each of its connection callbacks: the
// handler must finish (its info line) without touching freed memory.
TEST(ProxyDestroy, FromInsideEachConnectionCallback) {
  enum Which { kConnected, kDisconnected, kRejected };
  for (Which which : {kConnected, kDisconnected, kRejected}) {
    SCOPED_TRACE(which);
    FakeService service;
    service.set_reject(which == kRejected);
    auto* h = new ProxyHarness;
    bool destroyed = false;
    // The handle is dead once destroy returns, so the harness must forget it at once. The flag is
    // a local because the loop below waits for the destroy itself, not for an event count.
    auto destroy = [&] {
      EXPECT_EQ(0, rpc_port_proxy_ov_resource_destroy(h->proxy));
      h->forget();
      destroyed = true;
    };
    if (which == kConnected) h->on_connected_hook = destroy;
    if (which == kDisconnected) h->on_disconnected_hook = destroy;
    if (which == kRejected) h->on_rejected_hook = destroy;
    LogCapture log;
    ASSERT_EQ(0, rpc_port_proxy_ov_resource_connect(h->proxy));
    // A disconnected event needs a connection first, so this case connects fully and only then has
    // the service hang up.
    if (which == kDisconnected) {
      ASSERT_TRUE(run_default_loop_until([&] { return h->connected > 0; }));
      service.close_clients();
    }
    ASSERT_TRUE(run_default_loop_until([&] { return destroyed; }));
    const char* handler = which == kConnected      ? "__ov_resource_on_connected"
                          : which == kDisconnected ? "__ov_resource_on_disconnected"
                                                   : "__ov_resource_on_rejected";
    EXPECT_TRUE(has_proxy_line(log, DLOG_INFO, handler,
                               kProxyInfoLine))
        << log.dump();
    run_default_loop_for(50);  // no event may follow the destroy
    delete h;
  }
}

// A successful registration hands the delegate to the proxy, so the test must not destroy req or
// reg itself. One is one-shot and the other is not, which covers the release of both sorts.
TEST(ProxyDestroy, ReleasesRegisteredDelegatesAndSendsNothing) {
  FakeService service;
  ProxyHarness h;
  ASSERT_TRUE(h.connect());
  auto* req = rpc_port_ov_resource_request_cb_create(nullptr, false, nullptr);
  auto* reg = rpc_port_ov_resource_cloud_reg_status_cb_create(nullptr, true, nullptr);
  ASSERT_EQ(0, rpc_port_proxy_ov_resource_invoke_set_request_cb(h.proxy, req));
  ASSERT_EQ(0, rpc_port_proxy_ov_resource_invoke_set_cloud_reg_status_cb(h.proxy, reg));
  // The count is taken after both registrations, so their own requests do not matter; a later
  // increase could only come from the destroy.
  const auto before = service.requests().size();
  EXPECT_EQ(0, rpc_port_proxy_ov_resource_destroy(h.proxy));
  h.forget();
  run_default_loop_for(50);
  EXPECT_EQ(before, service.requests().size());
  // The delegates were freed with the proxy: the leak checker sees none.
}

}  // namespace
