// The interface methods: what each request carries, how replies are found
// and read, and the delegate registration they do.
#include <gtest/gtest.h>
#include <last_result.h>

#include "proxy_harness.hh"
#include "proxy/internal.h"

using namespace orvane_test;

namespace {

using Call = std::function<int(rpc_port_proxy_ov_resource_h)>;

// A free-standing delegate for each call that needs one; the cases that
// keep it with the caller destroy it afterwards.
struct MethodCase {
  // The name is matched against the log, so it must be spelled exactly like the function that the
  // lambda calls.
  const char* func;
  std::int32_t method;
  Call call;
  // What the caller gets when no reply can be read: 0 for the bool method, whose lambda turns true
  // into 1, and -1 for the others.
  int fallback;
};

// The same table is run with a null proxy, an unconnected one and a connected one, so each lambda
// must cope with all three and release whatever it created. A new interface method needs a row
// here to get these checks.
std::vector<MethodCase> all_methods() {
  return {
      {"rpc_port_proxy_ov_resource_invoke_is_update_ready", ovwire::kIsUpdateReady,
       [](auto p) { return rpc_port_proxy_ov_resource_invoke_is_update_ready(p) ? 1 : 0; }, 0},
      {"rpc_port_proxy_ov_resource_invoke_send_response", ovwire::kSendResponse,
       [](auto p) { return rpc_port_proxy_ov_resource_invoke_send_response(p, 1, true, "/u", "{}"); },
       -1},
      {"rpc_port_proxy_ov_resource_invoke_send_notify", ovwire::kSendNotify,
       [](auto p) { return rpc_port_proxy_ov_resource_invoke_send_notify(p, "/u", "{}"); }, -1},
      {"rpc_port_proxy_ov_resource_invoke_send_push_msg", ovwire::kSendPushMsg,
       [](auto p) { return rpc_port_proxy_ov_resource_invoke_send_push_msg(p, "{}"); }, -1},
      {"rpc_port_proxy_ov_resource_invoke_send_notification_msg", ovwire::kSendNotificationMsg,
       [](auto p) { return rpc_port_proxy_ov_resource_invoke_send_notification_msg(p, "{}"); }, -1},
      {"rpc_port_proxy_ov_resource_invoke_get_uris", ovwire::kGetUris,
       [](auto p) {
         // It has to start as null, because a refused call leaves it alone and the check below
         // would otherwise destroy a stray pointer.
         rpc_port_array_string_h uris = nullptr;
         int ret = rpc_port_proxy_ov_resource_invoke_get_uris(p, &uris);
         if (uris) rpc_port_array_string_destroy(uris);
         return ret;
       },
       -1},
      {"rpc_port_proxy_ov_resource_invoke_set_request_cb", ovwire::kSetRequestCb,
       [](auto p) {
         auto* d = rpc_port_ov_resource_request_cb_create(nullptr, false, nullptr);
         int ret = rpc_port_proxy_ov_resource_invoke_set_request_cb(p, d);
         // Ownership is decided by dispose, not by ret: the call can fail with the delegate
         // already listed, as when the service hangs up before replying. Dispose returns 0 if the
         // proxy had it and has now released it; otherwise it is still ours to destroy. Destroying
         // on a bad ret instead could free it twice.
         if (rpc_port_proxy_ov_resource_request_cb_dispose(p, d) != 0)
           rpc_port_proxy_ov_resource_request_cb_destroy(d);  // never listed
         return ret;
       },
       -1},
      {"rpc_port_proxy_ov_resource_invoke_unset_request_cb", ovwire::kUnsetRequestCb,
       [](auto p) { return rpc_port_proxy_ov_resource_invoke_unset_request_cb(p); }, -1},
      {"rpc_port_proxy_ov_resource_invoke_set_cloud_reg_status_cb", ovwire::kSetCloudRegStatusCb,
       [](auto p) {
         auto* d = rpc_port_ov_resource_cloud_reg_status_cb_create(nullptr, false, nullptr);
         int ret = rpc_port_proxy_ov_resource_invoke_set_cloud_reg_status_cb(p, d);
         // The same ownership rule as for the request delegate.
         if (rpc_port_proxy_ov_resource_cloud_reg_status_cb_dispose(p, d) != 0)
           rpc_port_proxy_ov_resource_cloud_reg_status_cb_destroy(d);
         return ret;
       },
       -1},
      {"rpc_port_proxy_ov_resource_invoke_unset_cloud_reg_status_cb", ovwire::kUnsetCloudRegStatusCb,
       [](auto p) { return rpc_port_proxy_ov_resource_invoke_unset_cloud_reg_status_cb(p); }, -1},
  };
}

TEST(ProxyMethods, NullProxyIsAnInvalidParameterForEveryMethod) {
  for (const auto& m : all_methods()) {
    LogCapture log;
    set_last_result(1234);
    EXPECT_EQ(m.fallback, m.call(nullptr)) << m.func;
    EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, m.func, "Invalid parameter")) << log.dump();
    // A call refused before sending must leave the last result as it was, so the marker survives.
    EXPECT_EQ(1234, get_last_result()) << m.func;
  }
}

// The service is listening but connect is never called, so the refusal comes from the proxy's
// state and not from a missing peer.
TEST(ProxyMethods, EveryMethodBeforeConnectingIsNotConnected) {
  FakeService service;
  ProxyHarness h;
  for (const auto& m : all_methods()) {
    LogCapture log;
    set_last_result(1234);
    EXPECT_EQ(m.fallback, m.call(h.proxy)) << m.func;
    EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, m.func, "Not connected")) << log.dump();
    EXPECT_EQ(1234, get_last_result()) << m.func;
  }
  // A request sent by mistake would need a moment to reach the service, so the loop runs briefly
  // before the list is checked.
  run_default_loop_for(20);
  EXPECT_TRUE(service.requests().empty());
}

// The service is declared first, so it is built before the harness and destroyed after it. A
// failed ASSERT in SetUp keeps the test body from running, so the tests can rely on a live
// connection.
class Connected : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.connect()); }
  FakeService service;
  ProxyHarness h;
};

TEST_F(Connected, EveryMethodSendsItsIdAndPassesTheServiceResultOn) {
  for (const auto& m : all_methods()) {
    // This method returns a bool and has no room for a result code such as -13.
    if (m.method == ovwire::kIsUpdateReady) continue;
    service.clear_requests();
    // -13 differs from the fallback -1, so getting it back proves that the value was read from the
    // reply.
    service.set_result(m.method, -13);
    set_last_result(1234);
    EXPECT_EQ(-13, m.call(h.proxy)) << m.func;
    // The last result speaks only of the sending, so it is 0 although the service itself answered
    // -13.
    EXPECT_EQ(0, get_last_result()) << m.func;
    auto reqs = service.requests();
    // For the registering methods the lambda also disposes of the delegate, so a count of one
    // shows that disposing sends nothing to the service.
    ASSERT_EQ(1u, reqs.size()) << m.func;
    EXPECT_EQ(m.method, reqs[0].method);
    EXPECT_TRUE(reqs[0].complete) << m.func;
  }
}

TEST_F(Connected, RequestFieldsComeInTheirOrderAndNullStringsAsEmpty) {
  struct Case {
    Call call;
    ovwire::Request want;
  };
  // Fields not set by the case keep their defaults, and all of them are compared below, so a value
  // that lands in the wrong field fails the test as surely as a missing one.
  auto req = [](std::int32_t method) {
    ovwire::Request r;
    r.method = method;
    return r;
  };
  ovwire::Request response = req(ovwire::kSendResponse);
  response.req_id = 42;
  response.result = true;
  response.uri = "/light/1";
  response.payload = "{\"on\":true}";
  // Only the id is set: the null uri and payload must arrive as empty strings, and the negative id
  // checks that the sign survives.
  ovwire::Request response_nulls = req(ovwire::kSendResponse);
  response_nulls.req_id = -3;
  ovwire::Request notify = req(ovwire::kSendNotify);
  notify.uri = "/temp";
  notify.payload = "{\"c\":21}";
  ovwire::Request push = req(ovwire::kSendPushMsg);
  push.message = "{\"noti_uri\":\"/x\"}";
  ovwire::Request noti = req(ovwire::kSendNotificationMsg);
  noti.message = "{\"noti_code\":3}";

  const Case cases[] = {
      {[](auto p) {
         return rpc_port_proxy_ov_resource_invoke_send_response(p, 42, true, "/light/1",
                                                                "{\"on\":true}");
       },
       response},
      {[](auto p) {
         return rpc_port_proxy_ov_resource_invoke_send_response(p, -3, false, nullptr, nullptr);
       },
       response_nulls},
      {[](auto p) { return rpc_port_proxy_ov_resource_invoke_send_notify(p, "/temp", "{\"c\":21}"); },
       notify},
      {[](auto p) { return rpc_port_proxy_ov_resource_invoke_send_notify(p, nullptr, nullptr); },
       req(ovwire::kSendNotify)},
      {[](auto p) {
         return rpc_port_proxy_ov_resource_invoke_send_push_msg(p, "{\"noti_uri\":\"/x\"}");
       },
       push},
      {[](auto p) { return rpc_port_proxy_ov_resource_invoke_send_push_msg(p, nullptr); },
       req(ovwire::kSendPushMsg)},
      {[](auto p) {
         return rpc_port_proxy_ov_resource_invoke_send_notification_msg(p, "{\"noti_code\":3}");
       },
       noti},
      {[](auto p) { return rpc_port_proxy_ov_resource_invoke_send_notification_msg(p, nullptr); },
       req(ovwire::kSendNotificationMsg)},
      {[](auto p) { return rpc_port_proxy_ov_resource_invoke_unset_request_cb(p); },
       req(ovwire::kUnsetRequestCb)},
      {[](auto p) { return rpc_port_proxy_ov_resource_invoke_unset_cloud_reg_status_cb(p); },
       req(ovwire::kUnsetCloudRegStatusCb)},
  };
  for (const auto& c : cases) {
    // The requests of earlier rows are dropped, so the count of one and reqs[0] refer to this row
    // alone.
    service.clear_requests();
    EXPECT_EQ(0, c.call(h.proxy));
    auto reqs = service.requests();
    ASSERT_EQ(1u, reqs.size());
    const auto& got = reqs[0];
    SCOPED_TRACE(ovwire::method_name(c.want.method));
    EXPECT_EQ(c.want.method, got.method);
    EXPECT_EQ(c.want.req_id, got.req_id);
    EXPECT_EQ(c.want.result, got.result);
    EXPECT_EQ(c.want.uri, got.uri);
    EXPECT_EQ(c.want.payload, got.payload);
    EXPECT_EQ(c.want.message, got.message);
    EXPECT_TRUE(got.complete);
  }
}

TEST_F(Connected, IsUpdateReadyReturnsTheServiceAnswer) {
  // False is also the fallback, so that row is told from a failed send only by the last result of
  // 0. The true after it shows that the answer is read anew on each call.
  for (bool ready : {true, false, true}) {
    service.set_update_ready(ready);
    set_last_result(1234);
    EXPECT_EQ(ready, rpc_port_proxy_ov_resource_invoke_is_update_ready(h.proxy));
    EXPECT_EQ(0, get_last_result());
  }
}

// Parcels on the main port that do not open with 0 are not replies.
TEST_F(Connected, ParcelsBeforeTheReplyAreSkipped) {
  service.set_answer(FakeService::Answer::kSkipThenReply);
  // 17 is neither the fallback -1 nor the usual 0, so it can only come from the reply that follows
  // the skipped parcels.
  service.set_result(ovwire::kSendResponse, 17);
  service.set_update_ready(true);
  EXPECT_EQ(17, rpc_port_proxy_ov_resource_invoke_send_response(h.proxy, 1, true, "/u", "{}"));
  EXPECT_TRUE(rpc_port_proxy_ov_resource_invoke_is_update_ready(h.proxy));
  // The skipped parcels did not linger: the next call reads its own reply.
  service.set_answer(FakeService::Answer::kNormal);
  service.set_result(ovwire::kSendNotify, 5);
  EXPECT_EQ(5, rpc_port_proxy_ov_resource_invoke_send_notify(h.proxy, "/u", "{}"));
}

// A reply whose fields run short leaves the result at its default.
TEST_F(Connected, ShortReplyLeavesTheDefault) {
  // The parcel holds just the leading 0, which marks it as a reply, and nothing after it. It is
  // returned without being destroyed, since the service still has to send it.
  service.set_reply_fn([](const ovwire::Request&) {
    rpc_port_parcel_h p = nullptr;
    rpc_port_parcel_create(&p);
    rpc_port_parcel_write_int32(p, 0);
    return p;
  });
  EXPECT_EQ(-1, rpc_port_proxy_ov_resource_invoke_send_notify(h.proxy, "/u", "{}"));
  EXPECT_FALSE(rpc_port_proxy_ov_resource_invoke_is_update_ready(h.proxy));
  rpc_port_array_string_h uris = nullptr;
  EXPECT_EQ(-1, rpc_port_proxy_ov_resource_invoke_get_uris(h.proxy, &uris));
  ASSERT_NE(nullptr, uris);  // a reply was read: an (empty) array is handed out
  char** strings = nullptr;
  // The marker -7 shows whether the count is written. For an empty array the getter returns 0 but
  // leaves the count alone, so callers must initialise it themselves.
  int count = -7;
  EXPECT_EQ(0, rpc_port_array_string_get_array_strings(uris, &strings, &count));
  EXPECT_EQ(-7, count);
  rpc_port_array_string_destroy(uris);
}

// A non-zero result does not mean there is no array: with -13 the caller still receives all three
// uris and must destroy the handle, or it leaks.
TEST_F(Connected, GetUrisHandsOutTheArrayWhateverTheResult) {
  // The empty string comes last to show that it is kept as an element and neither dropped nor
  // taken for the end of the list.
  service.set_uris({"/light/1", "/temp", ""});
  for (int result : {0, -13}) {
    service.set_result(ovwire::kGetUris, result);
    rpc_port_array_string_h uris = nullptr;
    EXPECT_EQ(result, rpc_port_proxy_ov_resource_invoke_get_uris(h.proxy, &uris));
    ASSERT_NE(nullptr, uris);
    char** strings = nullptr;
    int count = 0;
    ASSERT_EQ(0, rpc_port_array_string_get_array_strings(uris, &strings, &count));
    // This has to be an ASSERT, because the lines below index up to strings[2].
    ASSERT_EQ(3, count);
    EXPECT_STREQ("/light/1", strings[0]);
    EXPECT_STREQ("/temp", strings[1]);
    EXPECT_STREQ("", strings[2]);
    // The getter hands over copies: each string and the pointer array are freed here, separately
    // from the array handle, which is destroyed on its own.
    for (int i = 0; i < count; ++i) free(strings[i]);
    free(strings);
    rpc_port_array_string_destroy(uris);
  }
}

TEST_F(Connected, GetUrisWithoutOutParameterSendsNothing) {
  LogCapture log;
  // The connection is up, so the refusal is due to the missing out parameter alone and must happen
  // before anything is sent.
  EXPECT_EQ(-1, rpc_port_proxy_ov_resource_invoke_get_uris(h.proxy, nullptr));
  EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "rpc_port_proxy_ov_resource_invoke_get_uris",
                             "Invalid parameter"));
  run_default_loop_for(20);
  EXPECT_TRUE(service.requests().empty());
}

// The one-shot flags differ between the two delegates, so a flag that was fixed or mixed up on the
// way would show.
TEST_F(Connected, RegisteringSendsTheDelegateAndListsIt) {
  auto* req = rpc_port_ov_resource_request_cb_create(nullptr, true, nullptr);
  auto* reg = rpc_port_ov_resource_cloud_reg_status_cb_create(nullptr, false, nullptr);
  ASSERT_EQ(0, rpc_port_proxy_ov_resource_invoke_set_request_cb(h.proxy, req));
  ASSERT_EQ(0, rpc_port_proxy_ov_resource_invoke_set_cloud_reg_status_cb(h.proxy, reg));
  auto sent_req = service.last_request_delegate();
  auto sent_reg = service.last_reg_status_delegate();
  EXPECT_EQ(1, sent_req.id);
  // The sequence is read straight from the delegate's struct, and what the service received must
  // carry the same number.
  EXPECT_EQ(req->sequence, sent_req.sequence);
  EXPECT_TRUE(sent_req.one_shot);
  EXPECT_EQ(2, sent_reg.id);
  EXPECT_EQ(reg->sequence, sent_reg.sequence);
  EXPECT_FALSE(sent_reg.one_shot);
  EXPECT_EQ(2u, g_list_length(h.proxy->delegates));
  // The registering methods do not look at the kind.
  auto* other = rpc_port_ov_resource_request_cb_create(nullptr, false, nullptr);
  // The cast passes a request delegate to the other registering method. The id sent is then 1 and
  // not 2, so it comes from the delegate itself rather than from the method called.
  ASSERT_EQ(0, rpc_port_proxy_ov_resource_invoke_set_cloud_reg_status_cb(
                   h.proxy, reinterpret_cast<rpc_port_ov_resource_cloud_reg_status_cb_h>(other)));
  EXPECT_EQ(1, service.last_reg_status_delegate().id);
  EXPECT_EQ(3u, g_list_length(h.proxy->delegates));
}

TEST_F(Connected, RegisteringWithoutDelegateOrConnectionLeavesItToTheCaller) {
  LogCapture log;
  // A null delegate is refused even while connected, so no request goes out and nothing is listed.
  EXPECT_EQ(-1, rpc_port_proxy_ov_resource_invoke_set_request_cb(h.proxy, nullptr));
  EXPECT_EQ(-1, rpc_port_proxy_ov_resource_invoke_set_cloud_reg_status_cb(h.proxy, nullptr));
  EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "rpc_port_proxy_ov_resource_invoke_set_request_cb",
                             "Invalid parameter"));
  run_default_loop_for(20);
  EXPECT_TRUE(service.requests().empty());

  service.close_clients();
  // Until this event is dispatched the proxy would still try to send, and the delegate could end
  // up listed instead of refused.
  ASSERT_TRUE(run_default_loop_until([&] { return h.disconnected > 0; }));
  auto* d = rpc_port_ov_resource_request_cb_create(nullptr, false, nullptr);
  EXPECT_EQ(-1, rpc_port_proxy_ov_resource_invoke_set_request_cb(h.proxy, d));
  // An empty GList is a null pointer, so this says that the refused delegate was not listed.
  EXPECT_EQ(nullptr, h.proxy->delegates);
  EXPECT_EQ(0, rpc_port_proxy_ov_resource_request_cb_destroy(d));  // still the caller's
}

TEST_F(Connected, DelegateStaysListedWhenTheCallFails) {
  auto* d = rpc_port_ov_resource_request_cb_create(nullptr, false, nullptr);
  service.set_answer(FakeService::Answer::kHangUp);
  // A -1 here does not hand the delegate back, unlike the -1 of a call refused for lack of a
  // connection. A caller that destroyed it now would leave a dangling entry in the proxy's list.
  EXPECT_EQ(-1, rpc_port_proxy_ov_resource_invoke_set_request_cb(h.proxy, d));
  ASSERT_TRUE(run_default_loop_until([&] { return h.disconnected > 0; }));
  // Disconnection does not touch the list; the proxy owns the delegate.
  EXPECT_EQ(0, rpc_port_proxy_ov_resource_request_cb_dispose(h.proxy, d));
}

}  // namespace
