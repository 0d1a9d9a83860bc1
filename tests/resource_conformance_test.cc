// The resource client line by line: which lines each handler writes and in
// what order, connect failures other than an absent service, calls made
// before the connection is up, a service that goes away in the middle of a
// call, and what deinitialize writes and sends.
#include <rpc-port-service.hh>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "proxy_harness.hh"
#include "resource_fixture.hh"
#include "scoped_env.hh"

namespace orvane_test {
namespace {

constexpr int kConnected = ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED;
constexpr int kDisconnected = ORVANE_RESOURCE_CONNECTION_STATUS_DISCONNECTED;
constexpr int kRejected = ORVANE_RESOURCE_CONNECTION_STATUS_REJECTED;

using Lines = std::vector<std::pair<int, std::string>>;

// The client-layer lines written under func, in order, as (priority, text
// after "<unit> : <func>(<line>) ").
Lines client_lines_of(const LogCapture& log, const std::string& func) {
  const std::string head = "orvane_resource : " + func + "(";
  Lines out;
  for (const LogLine& l : log.lines()) {
    if (l.tag != "OV-RIVAVU-API" || l.text.compare(0, head.size(), head) != 0) continue;
    const std::size_t close = l.text.find(") ", head.size());
    if (close == std::string::npos) continue;
    out.emplace_back(l.prio, l.text.substr(close + 2));
  }
  return out;
}

// Every client-layer line, whatever the function, in order.
Lines all_client_lines(const LogCapture& log) {
  Lines out;
  for (const LogLine& l : log.lines()) {
    if (l.tag != "OV-RIVAVU-API") continue;
    const std::size_t close = l.text.find(") ");
    out.emplace_back(l.prio, close == std::string::npos ? l.text : l.text.substr(close + 2));
  }
  return out;
}

const std::pair<int, std::string> kTrace{3, ">>>>>>>> called"};

// A connect that fails for another reason than an absent service: refused
// access is passed on, anything else is an operation failure, and the line
// carries the facility's own code. Nothing is left allocated.
TEST(ResourceConformance, InitializeMapsRefusedAndOtherConnectFailures) {
  struct Case {
    const char* name;
    bool untrusted_peer;
    bool overlong_socket_path;
    int facility_code;
    int code;
  };
  for (const Case& c : {Case{"untrusted peer", true, false, -13, ORVANE_RESOURCE_ERROR_PERMISSION_DENIED},
                        Case{"socket path too long", false, true, -22,
                             ORVANE_RESOURCE_ERROR_OPERATION_FAILED}}) {
    SCOPED_TRACE(c.name);
    FakeService service;
    const uid_t stranger = 4242;
    if (c.untrusted_peer) rpcport::override_peer_uid_for_testing(&stranger);
    std::optional<ScopedEnv> long_dir;
    if (c.overlong_socket_path)
      long_dir.emplace("RPC_PORT_RUNTIME_DIR", service.runtime_dir() + "/" + std::string(200, 'd'));
    LogCapture log;
    auto* handle = reinterpret_cast<orvane_resource_h>(&log);  // must be cleared
    const int ret = orvane_resource_initialize(&handle, Client::status_cb, nullptr);
    rpcport::override_peer_uid_for_testing(nullptr);
    EXPECT_EQ(ret, c.code);
    EXPECT_EQ(handle, nullptr);
    const Lines expected = {
        kTrace, {6, "> rpc_port_proxy_ov_resource_connect() is failed, err=[" +
                        std::to_string(c.facility_code) + "]\n"}};
    EXPECT_EQ(all_client_lines(log), expected) << log.dump();
    run_default_loop_for(50);
    EXPECT_EQ(service.connected_count(), 0);
  }
}

// Exactly the lines each connection handler writes, in order: the trace
// first, an info line only where one belongs (none before REJECTED).
TEST(ResourceConformance, ConnectionHandlersWriteExactlyTheirLines) {
  struct Case {
    const char* name;
    bool with_callback;
    bool update_ready;
    bool refuse;
    bool hang_up;
    const char* handler;
    Lines lines;
    std::vector<int> statuses;
  };
  const std::string kNoCallback = "> There is no registered connection status callback\n";
  const Case cases[] = {
      {"connected", true, false, false, false, "_resource_rpc_connected_cb",
       {kTrace, {4, "> RPC connected callback to app\n"}}, {kConnected}},
      {"connected, update-ready", true, true, false, false, "_resource_rpc_connected_cb",
       {kTrace, {4, "> Now update ready mode, connection will be destroyed\n"}}, {kRejected}},
      {"connected, update-ready, no callback", false, true, false, false,
       "_resource_rpc_connected_cb",
       {kTrace, {4, "> Now update ready mode, connection will be destroyed\n"}}, {}},
      {"connected, no callback", false, false, false, false, "_resource_rpc_connected_cb",
       {kTrace}, {}},
      {"rejected", true, false, true, false, "_resource_rpc_rejected_cb", {kTrace}, {kRejected}},
      {"rejected, no callback", false, false, true, false, "_resource_rpc_rejected_cb",
       {kTrace, {4, kNoCallback}}, {}},
      {"disconnected", true, false, false, true, "_resource_rpc_disconnected_cb",
       {kTrace, {4, "> RPC disconnected callback to app\n"}}, {kConnected, kDisconnected}},
      {"disconnected, no callback", false, false, false, true, "_resource_rpc_disconnected_cb",
       {kTrace, {4, kNoCallback}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    FakeService service;
    service.set_update_ready(c.update_ready);
    service.set_reject(c.refuse);
    Client client;
    ASSERT_EQ(orvane_resource_initialize(&client.handle, c.with_callback ? Client::status_cb : nullptr,
                                         &client),
              ORVANE_RESOURCE_ERROR_NONE);
    if (c.hang_up) {
      ASSERT_TRUE(run_default_loop_until(
          [&] { return trace_count(log, "_resource_rpc_connected_cb") == 1; }));
      service.close_clients();
    }
    ASSERT_TRUE(run_default_loop_until([&] { return trace_count(log, c.handler) == 1; }));
    run_default_loop_for(50);  // the idle teardown, if any, runs here
    EXPECT_EQ(client_lines_of(log, c.handler), c.lines) << log.dump();
    EXPECT_EQ(client.statuses, c.statuses);
  }
}

// Before the connected event the proxy has no port: every call through it
// fails, a refused registration leaves no delegate behind (the leak checker
// sees the one the proxy never took), and the handle works once connected.
TEST(ResourceConformance, CallsBeforeTheConnectionIsUpFail) {
  LogCapture log;
  FakeService service;
  Client client;
  ASSERT_EQ(client.initialize(), ORVANE_RESOURCE_ERROR_NONE);
  orvane_resource_h h = client.handle;
  orvane_payload_h p = nullptr;
  ASSERT_EQ(orvane_payload_create(&p), ORVANE_RESOURCE_ERROR_NONE);
  orvane_payload_set_int(p, "a", 1);
  int count = -7;
  char** uris = reinterpret_cast<char**>(&count);
  struct Case {
    const char* func;
    const char* proxy_call;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"orvane_resource_set_request_cb", "rpc_port_proxy_ov_resource_invoke_set_request_cb",
       [&] { return orvane_resource_set_request_cb(h, nullptr, nullptr); }},
      {"orvane_resource_unset_request_cb", "rpc_port_proxy_ov_resource_invoke_unset_request_cb",
       [&] { return orvane_resource_unset_request_cb(h); }},
      {"orvane_resource_send_response", "rpc_port_proxy_ov_resource_invoke_send_response",
       [&] { return orvane_resource_send_response(h, 1, "/a", p, true); }},
      {"orvane_resource_notify", "rpc_port_proxy_ov_resource_invoke_send_notify",
       [&] { return orvane_resource_notify(h, "/a", p); }},
      {"orvane_resource_set_cloud_registration_status_cb",
       "rpc_port_proxy_ov_resource_invoke_set_cloud_reg_status_cb",
       [&] { return orvane_resource_set_cloud_registration_status_cb(h, nullptr, nullptr); }},
      {"orvane_resource_unset_cloud_registration_status_cb",
       "rpc_port_proxy_ov_resource_invoke_unset_cloud_reg_status_cb",
       [&] { return orvane_resource_unset_cloud_registration_status_cb(h); }},
      {"orvane_resource_get_uris", "rpc_port_proxy_ov_resource_invoke_get_uris",
       [&] { return orvane_resource_get_uris(h, &count, &uris); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.func);
    log.clear();
    EXPECT_EQ(c.call(), ORVANE_RESOURCE_ERROR_OPERATION_FAILED);
    const Lines expected = {kTrace, {6, std::string("> ") + c.proxy_call + "() failed, err=[-1]\n"}};
    EXPECT_EQ(client_lines_of(log, c.func), expected) << log.dump();
    EXPECT_EQ(count_proxy_text(log, "Not connected", DLOG_ERROR), 1) << log.dump();
  }
  EXPECT_EQ(orvane::registered_request_cb, nullptr);
  EXPECT_EQ(orvane::registered_cloud_reg_status_cb, nullptr);
  EXPECT_EQ(count, -7);
  EXPECT_EQ(uris, reinterpret_cast<char**>(&count));
  EXPECT_TRUE(client.statuses.empty());

  ASSERT_TRUE(run_default_loop_until([&] { return !client.statuses.empty(); }));
  EXPECT_EQ(client.statuses, std::vector<int>{kConnected});
  EXPECT_EQ(orvane_resource_set_request_cb(h, nullptr, nullptr), ORVANE_RESOURCE_ERROR_NONE);
  // Nothing of the refused calls reached the service.
  EXPECT_EQ(service.requests(ovwire::kSetRequestCb).size(), 1u);
  EXPECT_EQ(service.requests(ovwire::kSendResponse).size(), 0u);
  orvane_payload_destroy(p);
}

// A service that hangs up or never answers in the middle of a call: the call
// gets the proxy's default (-1) as an operation failure within the bounded
// wait, and the application then hears DISCONNECTED.
TEST(ResourceConformance, ServiceGoneMidCallGivesFailureThenDisconnected) {
  struct Case {
    const char* name;
    FakeService::Answer answer;
    const char* func;
    const char* proxy_call;
    bool get_uris;
  };
  const Case cases[] = {
      {"hang-up during a response", FakeService::Answer::kHangUp, "orvane_resource_send_response",
       "rpc_port_proxy_ov_resource_invoke_send_response", false},
      {"hang-up during the URI list", FakeService::Answer::kHangUp, "orvane_resource_get_uris",
       "rpc_port_proxy_ov_resource_invoke_get_uris", true},
      {"no answer to the URI list", FakeService::Answer::kNever, "orvane_resource_get_uris",
       "rpc_port_proxy_ov_resource_invoke_get_uris", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    FakeService service;
    Client client;
    client.connect();
    service.set_answer(c.answer);
    orvane_payload_h p = nullptr;
    ASSERT_EQ(orvane_payload_create(&p), ORVANE_RESOURCE_ERROR_NONE);
    orvane_payload_set_int(p, "a", 1);
    int count = -7;
    char** uris = reinterpret_cast<char**>(&count);
    log.clear();
    const auto start = std::chrono::steady_clock::now();
    const int ret = c.get_uris ? orvane_resource_get_uris(client.handle, &count, &uris)
                               : orvane_resource_send_response(client.handle, 4, "/a", p, true);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(ORVANE_CALL_TIMEOUT_MS + 2000));
    EXPECT_EQ(ret, ORVANE_RESOURCE_ERROR_OPERATION_FAILED);
    EXPECT_TRUE(has_error(log, c.func, std::string(c.proxy_call) + "() failed, err=[-1]\n"))
        << log.dump();
    EXPECT_EQ(count, -7);
    EXPECT_EQ(uris, reinterpret_cast<char**>(&count));
    ASSERT_TRUE(run_default_loop_until([&] { return client.statuses.size() == 2; }));
    EXPECT_EQ(client.statuses, (std::vector<int>{kConnected, kDisconnected}));
    orvane_payload_destroy(p);
  }
}

// Deinitialize of a connected handle with both callbacks registered: its
// trace, then the slot-clearing step's own trace, no failure line; the slots
// are empty and the service is told nothing.
TEST(ResourceConformance, DeinitializeWritesItsStepsAndSendsNothing) {
  LogCapture log;
  FakeService service;
  Client client;
  client.connect();
  ASSERT_EQ(orvane_resource_set_request_cb(client.handle, nullptr, nullptr),
            ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(orvane_resource_set_cloud_registration_status_cb(client.handle, nullptr, nullptr),
            ORVANE_RESOURCE_ERROR_NONE);
  service.clear_requests();
  log.clear();
  EXPECT_EQ(orvane_resource_deinitialize(client.handle), ORVANE_RESOURCE_ERROR_NONE);
  client.handle = nullptr;
  const Lines expected = {kTrace, kTrace};
  EXPECT_EQ(all_client_lines(log), expected) << log.dump();
  EXPECT_EQ(trace_count(log, "orvane_resource_deinitialize"), 1);
  EXPECT_EQ(trace_count(log, "_clear_registered_callback_handles"), 1);
  EXPECT_EQ(orvane::registered_request_cb, nullptr);
  EXPECT_EQ(orvane::registered_cloud_reg_status_cb, nullptr);
  ASSERT_TRUE(run_default_loop_until([&] { return service.connected_count() == 0; }));
  EXPECT_TRUE(service.requests().empty());
}

// The request payload is the application's to change for the length of the
// callback; answering with it sends the changed tree, and the dispatch then
// deletes whatever tree the payload holds (the leak checker watches).
TEST_F(ConnectedTest, RequestPayloadChangedInsideTheCallbackIsAnsweredAndReleased) {
  struct Seen {
    int answer = 1;
    bool called = false;
  } seen;
  ASSERT_EQ(orvane_resource_set_request_cb(
                client.handle,
                [](orvane_resource_h h, int req_id, const char* uri, int, orvane_payload_h payload,
                   void* data) {
                  auto* s = static_cast<Seen*>(data);
                  s->called = true;
                  orvane_payload_h inner = nullptr;
                  orvane_payload_create(&inner);
                  orvane_payload_set_string(inner, "unit", "lx");
                  orvane_payload_set_object(payload, "detail", inner);  // inner: a view now
                  orvane_payload_set_int(payload, "level", 9);  // replaces, moves last
                  orvane_payload_release_object(inner);
                  s->answer = orvane_resource_send_response(h, req_id, uri, payload, true);
                },
                &seen),
            ORVANE_RESOURCE_ERROR_NONE);
  service.send_request_event(service.last_request_delegate(), 21, "/lamp", 1,
                             R"({"level":3,"on":true})");
  ASSERT_TRUE(run_default_loop_until([&] { return seen.called; }));
  EXPECT_EQ(seen.answer, ORVANE_RESOURCE_ERROR_NONE);
  const auto responses = service.requests(ovwire::kSendResponse);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].req_id, 21);
  EXPECT_EQ(responses[0].uri, "/lamp");
  EXPECT_EQ(responses[0].payload,
            "{\n\t\"on\":\ttrue,\n\t\"detail\":\t{\n\t\t\"unit\":\t\"lx\"\n\t},\n\t\"level\":\t9\n}");
}

}  // namespace
}  // namespace orvane_test
