// The proxy's event handlers and lifecycle in the order of their steps: what
// a callback already sees (ports), that each handler's info line follows its
// callback, that create keeps its own copy of the callback table, and that a
// second connect goes straight to the facility.
#include <gtest/gtest.h>

#include "proxy_harness.hh"
#include "proxy/internal.h"

using namespace orvane_test;

namespace {

int info_lines(const LogCapture& log, const char* handler) {
  int n = 0;
  const std::string head = std::string("orvane_resource_proxy: ") + handler + "(";
  for (const LogLine& l : log.lines())
    if (l.tag == "RPC_PORT_PROXY" && l.prio == DLOG_INFO && l.text.compare(0, head.size(), head) == 0 &&
        l.text.find(kProxyInfoLine) != std::string::npos)
      ++n;
  return n;
}

// Inside each connection callback: the main port is already set (connected)
// or already cleared (disconnected, rejected), so a method called there
// works or fails with "Not connected"; the handler's info line comes only
// after the callback has returned.
TEST(ProxyConformance, ConnectionCallbacksSeeTheirPortAndPrecedeTheInfoLine) {
  enum Which { kConnected, kDisconnected, kRejected };
  struct Case {
    Which which;
    const char* handler;
    int expected_result;
  };
  for (const Case& c : {Case{kConnected, "__ov_resource_on_connected", 0},
                        Case{kDisconnected, "__ov_resource_on_disconnected", -1},
                        Case{kRejected, "__ov_resource_on_rejected", -1}}) {
    SCOPED_TRACE(c.handler);
    FakeService service;
    service.set_reject(c.which == kRejected);
    ProxyHarness h;
    LogCapture log;
    int inside_result = 7;
    int info_before = -1;
    bool called = false;
    auto hook = [&] {
      called = true;
      info_before = info_lines(log, c.handler);
      log.clear();
      inside_result = rpc_port_proxy_ov_resource_invoke_unset_request_cb(h.proxy);
      if (c.which != kConnected) {
        EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "rpc_port_proxy_ov_resource_invoke_unset_request_cb",
                                   "Not connected"))
            << log.dump();
      }
    };
    if (c.which == kConnected) h.on_connected_hook = hook;
    if (c.which == kDisconnected) h.on_disconnected_hook = hook;
    if (c.which == kRejected) h.on_rejected_hook = hook;
    ASSERT_EQ(0, rpc_port_proxy_ov_resource_connect(h.proxy));
    if (c.which == kDisconnected) {
      ASSERT_TRUE(run_default_loop_until([&] { return h.connected > 0; }));
      service.close_clients();
    }
    ASSERT_TRUE(run_default_loop_until([&] { return called; }));
    EXPECT_EQ(0, info_before);
    EXPECT_EQ(c.expected_result, inside_result);
    EXPECT_EQ(1, info_lines(log, c.handler)) << log.dump();
    if (c.which != kConnected) {
      EXPECT_EQ(nullptr, h.proxy->port);
    }
  }
}

// A received event: the delegate's callback runs before the handler's info
// line, and the event is handled once.
TEST(ProxyConformance, ReceivedInfoLineFollowsTheDelegateCallback) {
  FakeService service;
  ProxyHarness h;
  ASSERT_TRUE(h.connect());
  LogCapture log;
  struct Sink {
    LogCapture* log;
    int calls = 0;
    int info_before = -1;
  } sink{&log};
  auto* d = rpc_port_ov_resource_cloud_reg_status_cb_create(
      [](void* data, bool) {
        auto* s = static_cast<Sink*>(data);
        ++s->calls;
        s->info_before = info_lines(*s->log, "__ov_resource_on_received");
      },
      false, &sink);
  ASSERT_EQ(0, rpc_port_proxy_ov_resource_invoke_set_cloud_reg_status_cb(h.proxy, d));
  service.send_reg_status_event(service.last_reg_status_delegate(), true);
  ASSERT_TRUE(run_default_loop_until([&] { return info_lines(log, "__ov_resource_on_received") > 0; }));
  run_default_loop_for(20);
  EXPECT_EQ(1, sink.calls);
  EXPECT_EQ(0, sink.info_before);
  EXPECT_EQ(1, info_lines(log, "__ov_resource_on_received"));
}

int g_table_connected = 0;
void count_table_connected(rpc_port_proxy_ov_resource_h, void*) { ++g_table_connected; }
int g_overwritten = 0;
void count_overwritten(rpc_port_proxy_ov_resource_h, void*) { ++g_overwritten; }

// The caller's table may change or go right after create: the proxy calls
// what the table held at create, with the user data given there.
TEST(ProxyConformance, CreateKeepsItsOwnCopyOfTheCallbackTable) {
  FakeService service;
  g_table_connected = g_overwritten = 0;
  auto* cbs = new rpc_port_proxy_ov_resource_connection_cbs{count_table_connected, nullptr, nullptr};
  rpc_port_proxy_ov_resource_h proxy = nullptr;
  ASSERT_EQ(0, rpc_port_proxy_ov_resource_create(ORVANE_THING_SERVICE_APP_ID, cbs, nullptr, &proxy));
  cbs->connected = count_overwritten;
  delete cbs;  // the leak and use-after-free checkers watch
  ASSERT_EQ(0, rpc_port_proxy_ov_resource_connect(proxy));
  ASSERT_TRUE(run_default_loop_until([&] { return g_table_connected + g_overwritten > 0; }));
  EXPECT_EQ(1, g_table_connected);
  EXPECT_EQ(0, g_overwritten);
  EXPECT_EQ(0, rpc_port_proxy_ov_resource_destroy(proxy));
}

// Connect does not look at the proxy's own state: a second connect while
// connected is the facility's to refuse, and its code comes back unchanged
// with the proxy's line; the live connection is not disturbed.
TEST(ProxyConformance, SecondConnectGoesStraightToTheFacility) {
  FakeService service;
  ProxyHarness h;
  ASSERT_TRUE(h.connect());
  LogCapture log;
  const int ret = rpc_port_proxy_ov_resource_connect(h.proxy);
  EXPECT_EQ(RPC_PORT_ERROR_INVALID_PARAMETER, ret);
  EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "rpc_port_proxy_ov_resource_connect",
                             "Failed to connect ov_resource(" ORVANE_THING_SERVICE_APP_ID ")"))
      << log.dump();
  EXPECT_EQ(0, rpc_port_proxy_ov_resource_invoke_unset_request_cb(h.proxy));
  EXPECT_EQ(1, h.connected);
  EXPECT_EQ(0, h.disconnected);
}

}  // namespace
