// The resource handle: initialize, the connection statuses, update-ready
// mode with its teardown, connect failures, deinitialize from every callback.
#include <glib.h>

#include "resource_fixture.hh"

namespace orvane_test {
namespace {

using ovwire::kIsUpdateReady;

// Follows a resource handle from initialize to deinitialize against a fake service and checks the
// statuses, log lines and proxy state on the way. Once connected, the handler asks the service
// whether it is update-ready: a no gives CONNECTED, a yes gives REJECTED and leaves an idle
// teardown that drops the proxy but keeps the handle. The tests run the default main loop
// themselves, because statuses and the teardown arrive through it. Deinitialize may come at any of
// these points, also inside a callback, and must cancel a pending teardown. It also empties the
// two callback slots that handles share.
constexpr int kConnected = ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED;
constexpr int kDisconnected = ORVANE_RESOURCE_CONNECTION_STATUS_DISCONNECTED;
constexpr int kRejected = ORVANE_RESOURCE_CONNECTION_STATUS_REJECTED;

TEST(ResourceConnection, ConnectsAndAsksUpdateReadyOnce) {
  LogCapture log;
  FakeService service;
  Client client;
  client.connect();
  EXPECT_EQ(client.statuses, std::vector<int>{kConnected});
  // The question is part of every connect, so a second one would mean the handler ran or asked
  // twice.
  EXPECT_EQ(service.requests(kIsUpdateReady).size(), 1u);
  EXPECT_TRUE(has_info(log, "_resource_rpc_connected_cb", "RPC connected callback to app\n"));
  EXPECT_EQ(trace_count(log, "_resource_rpc_connected_cb"), 1);
  EXPECT_NE(client.handle->proxy, nullptr);
}

TEST(ResourceConnection, UpdateReadyRejectsOnceThenDropsTheProxy) {
  LogCapture log;
  FakeService service;
  service.set_update_ready(true);
  Client client;
  client.connect();
  // The teardown runs from an idle source after the status callback, so the loop has to go on for
  // it to happen.
  run_default_loop_for(100);

  EXPECT_EQ(client.statuses, std::vector<int>{kRejected});
  EXPECT_TRUE(has_info(log, "_resource_rpc_connected_cb",
                       "Now update ready mode, connection will be destroyed\n"));
  EXPECT_FALSE(has_info(log, "_resource_rpc_connected_cb", "RPC connected callback to app\n"));
  EXPECT_EQ(trace_count(log, "_rpc_connection_destroy"), 1);
  EXPECT_EQ(client.handle->proxy, nullptr);
  // Back to 0 once the teardown has run; a stale id would make deinitialize act on a source that
  // no longer exists.
  EXPECT_EQ(client.handle->teardown_source, 0u);

  // The handle outlives its proxy: calls on it fail with an ordinary error.
  EXPECT_EQ(orvane_resource_set_request_cb(client.handle, nullptr, nullptr),
            ORVANE_RESOURCE_ERROR_OPERATION_FAILED);
  // Deinitialize still succeeds with the proxy already gone; the failed destroy is just logged, as
  // checked below.
  EXPECT_EQ(orvane_resource_deinitialize(client.handle), ORVANE_RESOURCE_ERROR_NONE);
  client.handle = nullptr;
  EXPECT_TRUE(has_error(log, "orvane_resource_deinitialize",
                        "rpc_port_proxy_ov_resource_destroy() failed\n"));
  // Dropping the proxy must not add a DISCONNECTED after the REJECTED.
  EXPECT_EQ(client.statuses.size(), 1u);
}

// Without a status callback the service is asked all the same, and an
// update-ready answer still drops the proxy.
TEST(ResourceConnection, NullStatusCallbackStillAsksTheService) {
  for (bool update_ready : {false, true}) {
    SCOPED_TRACE(update_ready);
    LogCapture log;
    FakeService service;
    service.set_update_ready(update_ready);
    orvane_resource_h handle = nullptr;
    ASSERT_EQ(orvane_resource_initialize(&handle, nullptr, nullptr), ORVANE_RESOURCE_ERROR_NONE);
    // With no callback there is no status to wait for, so the wait is on the service having
    // received the question.
    ASSERT_TRUE(run_default_loop_until([&] { return service.requests(kIsUpdateReady).size() == 1; }));
    // Leaves time for the answer to come back and for the teardown to run.
    run_default_loop_for(100);
    // Covers both rounds in one check: the proxy is null exactly when the service said it was
    // update-ready.
    EXPECT_EQ(handle->proxy == nullptr, update_ready);
    EXPECT_FALSE(has_info(log, "_resource_rpc_connected_cb", "RPC connected callback to app\n"));
    EXPECT_EQ(orvane_resource_deinitialize(handle), ORVANE_RESOURCE_ERROR_NONE);
  }
}

// The connect fails with -5 in both cases; whether the package is installed decides between
// SERVICE_UNAVAILABLE and NOT_SUPPORTED.
TEST(ResourceConnection, NoServiceListeningMapsOnThePackage) {
  struct Case {
    bool installed;
    int code;
  };
  for (const Case& c : {Case{true, ORVANE_RESOURCE_ERROR_SERVICE_UNAVAILABLE},
                        Case{false, ORVANE_RESOURCE_ERROR_NOT_SUPPORTED}}) {
    SCOPED_TRACE(c.installed);
    LogCapture log;
    FakeService service(false);
    service.set_package_installed(c.installed);
    auto* handle = reinterpret_cast<orvane_resource_h>(&log);  // must be cleared
    EXPECT_EQ(orvane_resource_initialize(&handle, nullptr, nullptr), c.code);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(has_error(log, "orvane_resource_initialize",
                          "rpc_port_proxy_ov_resource_connect() is failed, err=[-5]\n"))
        << log.dump();
  }
}

TEST(ResourceConnection, RefusedPeerGivesRejected) {
  LogCapture log;
  FakeService service;
  service.set_reject(true);
  Client client;
  client.connect();
  // Gives a teardown time to run, so that the proxy check below would notice one. A refused peer
  // gets the same status as update-ready mode but keeps its proxy.
  run_default_loop_for(50);
  EXPECT_EQ(client.statuses, std::vector<int>{kRejected});
  EXPECT_EQ(trace_count(log, "_resource_rpc_rejected_cb"), 1);
  EXPECT_NE(client.handle->proxy, nullptr);  // kept until deinitialize
}

// A question without a usable answer counts as "not update-ready". Only one
// case waits out the reply timeout.
TEST(ResourceConnection, FailedUpdateReadyQuestionCountsAsNo) {
  for (auto answer : {FakeService::Answer::kHangUp, FakeService::Answer::kGarbage,
                      FakeService::Answer::kNever}) {
    SCOPED_TRACE(static_cast<int>(answer));
    FakeService service;
    service.set_answer(answer);
    Client client;
    ASSERT_EQ(client.initialize(), ORVANE_RESOURCE_ERROR_NONE);
    // The longer limit is for kNever, where the status comes after the reply timeout has passed.
    ASSERT_TRUE(run_default_loop_until([&] { return !client.statuses.empty(); }, 8000));
    // Looks at the first status alone, because a service that hung up may be followed by
    // DISCONNECTED.
    EXPECT_EQ(client.statuses.front(), kConnected);
    EXPECT_NE(client.handle->proxy, nullptr);
  }
}

TEST(ResourceConnection, ServiceHangingUpGivesDisconnected) {
  LogCapture log;
  FakeService service;
  Client client;
  client.connect();
  service.close_clients();
  // The first entry is the CONNECTED from connect(), so the hang-up has to bring the count to two.
  ASSERT_TRUE(run_default_loop_until([&] { return client.statuses.size() == 2; }));
  EXPECT_EQ(client.statuses, (std::vector<int>{kConnected, kDisconnected}));
  EXPECT_TRUE(has_info(log, "_resource_rpc_disconnected_cb", "RPC disconnected callback to app\n"));
}

// Deinitialize from inside the status callback, for each status; the run
// goes on afterwards so that anything left behind (the teardown, the proxy's
// own handling) gets its chance to touch the released handle.
TEST(ResourceConnection, DeinitializeFromInsideTheStatusCallback) {
  struct Case {
    const char* name;
    bool update_ready;
    bool refuse;
    bool hang_up;
    int status;
  };
  for (const Case& c : {Case{"connected", false, false, false, kConnected},
                        Case{"update-ready", true, false, false, kRejected},
                        Case{"refused", false, true, false, kRejected},
                        Case{"disconnected", false, false, true, kDisconnected}}) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    FakeService service;
    service.set_update_ready(c.update_ready);
    service.set_reject(c.refuse);
    Client client;
    bool released = false;
    client.on_status = [&](Client& self, int status) {
      // The disconnected case hears CONNECTED first and must let it pass, or the handle would be
      // released too early.
      if (status != c.status) return;
      EXPECT_EQ(orvane_resource_deinitialize(self.handle), ORVANE_RESOURCE_ERROR_NONE);
      // The handle is released at this point, so nothing may use it through the client any more.
      self.handle = nullptr;
      released = true;
    };
    client.connect();
    if (c.hang_up) service.close_clients();
    ASSERT_TRUE(run_default_loop_until([&] { return released; }));
    // Deinitialize inside the callback must still close the connection, which the service sees as
    // its count going to 0.
    EXPECT_TRUE(run_default_loop_until([&] { return service.connected_count() == 0; }));
    run_default_loop_for(100);
    // Matters most for the update-ready case, where a teardown would otherwise follow the callback
    // and work on a released handle.
    EXPECT_EQ(trace_count(log, "_rpc_connection_destroy"), 0);
    // No status may arrive after the release: the connected case, for example, must not hear
    // DISCONNECTED for its own closing.
    EXPECT_EQ(client.statuses.back(), c.status);
  }
}

// The teardown is pending when the application deinitializes: it must not
// run on the released handle.
TEST(ResourceConnection, DeinitializeWhileTheTeardownIsPending) {
  LogCapture log;
  FakeService service;
  service.set_update_ready(true);
  Client client;
  bool released = false;
  client.on_status = [&](Client& self, int) {
    // Runs before the default-priority idle teardown.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Client*>(data);
          // Proves that the test hits the intended moment: the teardown is scheduled but has not
          // run, so the proxy is still there.
          EXPECT_NE(self->handle->teardown_source, 0u);
          EXPECT_NE(self->handle->proxy, nullptr);
          EXPECT_EQ(orvane_resource_deinitialize(self->handle), ORVANE_RESOURCE_ERROR_NONE);
          self->handle = nullptr;
          return G_SOURCE_REMOVE;
        },
        &self, nullptr);
    // Says only that the idle call has been queued; the handle is not released yet.
    released = true;
  };
  client.connect();
  // The null handle is the sign that the queued call has run, so both conditions are needed.
  ASSERT_TRUE(run_default_loop_until([&] { return released && client.handle == nullptr; }));
  run_default_loop_for(100);
  EXPECT_EQ(trace_count(log, "_rpc_connection_destroy"), 0);
  // The proxy was still present, so destroying it succeeds, unlike deinitialize after a finished
  // teardown.
  EXPECT_FALSE(has_error(log, "orvane_resource_deinitialize",
                         "rpc_port_proxy_ov_resource_destroy() failed\n"));
}

// The slots belong to no single handle. Here a registers the request callback and b the status
// callback, and releasing a empties both.
TEST(ResourceConnection, DeinitializingOneHandleEmptiesBothSlots) {
  FakeService service;
  Client a, b;
  a.connect();
  b.connect();
  ASSERT_EQ(orvane_resource_set_request_cb(a.handle, nullptr, nullptr), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(orvane_resource_set_cloud_registration_status_cb(b.handle, nullptr, nullptr),
            ORVANE_RESOURCE_ERROR_NONE);
  // Makes sure both slots are filled first, otherwise the null checks after the release would
  // prove nothing.
  EXPECT_NE(orvane::registered_request_cb, nullptr);
  EXPECT_NE(orvane::registered_cloud_reg_status_cb, nullptr);
  a.deinitialize();
  EXPECT_EQ(orvane::registered_request_cb, nullptr);
  EXPECT_EQ(orvane::registered_cloud_reg_status_cb, nullptr);
  // b's delegate goes with b's proxy.
  b.deinitialize();
}

// Handlers given no handle only log.
TEST(ResourceConnection, HandlersWithoutUserData) {
  LogCapture log;
  orvane::_resource_rpc_connected_cb(nullptr, nullptr);
  orvane::_resource_rpc_disconnected_cb(nullptr, nullptr);
  orvane::_resource_rpc_rejected_cb(nullptr, nullptr);
  // False tells GLib to remove the idle source, so a teardown without a handle is not repeated.
  EXPECT_FALSE(orvane::_rpc_connection_destroy(nullptr));
  for (const char* func : {"_resource_rpc_connected_cb", "_resource_rpc_disconnected_cb",
                           "_resource_rpc_rejected_cb", "_rpc_connection_destroy"}) {
    SCOPED_TRACE(func);
    EXPECT_EQ(trace_count(log, func), 1);
    EXPECT_TRUE(has_error(log, func, "No user data\n"));
  }
  // Two lines, trace and error, for each of the four handlers: 4 * 2 = 8, and nothing else.
  EXPECT_EQ(log.lines().size(), 8u) << log.dump();
}

TEST(ResourceConnection, LostConnectionWithoutStatusCallbackIsNoted) {
  LogCapture log;
  // Zeroed, so it has no status callback. It lives on the stack, and the owner's reference keeps
  // the count above zero while the handlers run.
  orvane_resource_s record{};
  record.refs = 1;  // the owner's, as initialize leaves it
  orvane::_resource_rpc_disconnected_cb(nullptr, &record);
  orvane::_resource_rpc_rejected_cb(nullptr, &record);
  for (const char* func : {"_resource_rpc_disconnected_cb", "_resource_rpc_rejected_cb"})
    EXPECT_TRUE(has_info(log, func, "There is no registered connection status callback\n")) << func;
}

// Every exported function writes its trace first, then refuses a null handle.
TEST(ResourceConnection, NullHandleArguments) {
  // Valid outputs for the get_uris case, so that the handle is its one bad argument.
  int count = 0;
  char** uris = nullptr;
  struct Case {
    const char* func;
    std::function<int()> call;
    const char* line;
  };
  const char* kNull = "orvane resource handle is NULL\n";
  // Initialize has its own line because it takes the address of a handle. The send_response and
  // notify cases pass a null payload too, and the expected line shows that the handle is checked
  // first.
  const Case cases[] = {
      {"orvane_resource_initialize", [] { return orvane_resource_initialize(nullptr, nullptr, nullptr); },
       "orvane resource handle address is NULL\n"},
      {"orvane_resource_deinitialize", [] { return orvane_resource_deinitialize(nullptr); }, kNull},
      {"orvane_resource_set_request_cb",
       [] { return orvane_resource_set_request_cb(nullptr, nullptr, nullptr); }, kNull},
      {"orvane_resource_unset_request_cb", [] { return orvane_resource_unset_request_cb(nullptr); },
       kNull},
      {"orvane_resource_send_response",
       [] { return orvane_resource_send_response(nullptr, 1, "/a", nullptr, true); }, kNull},
      {"orvane_resource_notify", [] { return orvane_resource_notify(nullptr, "/a", nullptr); }, kNull},
      {"orvane_resource_set_cloud_registration_status_cb",
       [] { return orvane_resource_set_cloud_registration_status_cb(nullptr, nullptr, nullptr); },
       kNull},
      {"orvane_resource_unset_cloud_registration_status_cb",
       [] { return orvane_resource_unset_cloud_registration_status_cb(nullptr); }, kNull},
      {"orvane_resource_get_uris", [&] { return orvane_resource_get_uris(nullptr, &count, &uris); },
       kNull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.func);
    // A fresh capture for each case, so the two lines counted below come from this call alone.
    LogCapture log;
    EXPECT_EQ(c.call(), ORVANE_RESOURCE_ERROR_INVALID_PARAMETER);
    const auto lines = log.lines();
    // Has to stop the test on a mismatch, since the checks below index both lines. An exact count
    // also shows that the call went no further than its argument check.
    ASSERT_EQ(lines.size(), 2u) << log.dump();
    EXPECT_TRUE(is_client_line(lines[0], 3, c.func, ">>>>>>>> called")) << log.dump();
    EXPECT_TRUE(is_client_line(lines[1], 6, c.func, std::string("> ") + c.line)) << log.dump();
  }
}

}  // namespace
}  // namespace orvane_test
