// Requests from the cloud and the answers: dispatch, registration of the
// request callback, responses, notifications and both message kinds as the
// service receives them.
#include <cJSON.h>

#include <string>
#include <vector>

#include "payload/internal.h"
#include "resource_fixture.hh"

namespace orvane_test {
namespace {

// One delivered request, copied out of the callback.
struct Delivered {
  orvane_resource_h handle;
  int req_id;
  std::string uri;
  int req_type;
  bool has_payload;
  std::string body;  // the payload printed unformatted, "" for a null root
};

// The fixture registers itself as the callback's user data, so whatever the static callback
// records lands in this object. A test therefore reads delivered after the loop has run, not
// inside the callback.
class RequestTest : public ConnectedTest {
 public:
  // Copies all it is given into a Delivered, so the checks can run after the callback has
  // returned. The uri becomes a std::string and the payload tree becomes text; only the handle is
  // kept as a bare pointer, good for comparing.
  static void request_cb(orvane_resource_h h, int req_id, const char* uri, int req_type,
                         orvane_payload_h payload, void* self) {
    auto* t = static_cast<RequestTest*>(self);
    Delivered d{h, req_id, uri, req_type, payload != nullptr, ""};
    // A payload handle can be there without a JSON tree behind it. Then has_payload is true and
    // body stays "", which is how a test tells an unparsable body from a missing payload.
    if (cJSON* root = orvane::payload_root(payload)) {
      char* text = cJSON_PrintUnformatted(root);
      d.body = text;
      // cJSON allocates the printed text and the caller has to release it; d.body already holds
      // its own copy.
      free(text);
    }
    // Recorded before the hook runs, so the request is on the list even when the hook replaces the
    // registration or releases the handle.
    t->delivered.push_back(d);
    if (t->inside) t->inside(h, req_id, payload);
  }

  // Registering again makes a new delegate at the service, so call last_request_delegate() after
  // this and not before. A failed ASSERT leaves only this helper; the test that called it goes on.
  void register_callback() {
    ASSERT_EQ(orvane_resource_set_request_cb(client.handle, request_cb, this),
              ORVANE_RESOURCE_ERROR_NONE);
  }

  // Sends one request event and runs the loop until the proxy has handled it
  // (its event line comes last, whether a delegate was found or not).
  void send_request(const ovwire::Delegate& d, int req_id, const std::string& uri, int type,
                    const std::string& body) {
    // The count is taken before the event goes out. Taken afterwards, an event handled quickly
    // would already be included, and the wait below would look for one more that never comes.
    const int seen = events_handled();
    service.send_request_event(d, req_id, uri, type, body);
    ASSERT_TRUE(run_default_loop_until([&] { return events_handled() > seen; }));
  }

  // Counts what the log holds at this moment, so a test that clears the log must do so before
  // send_request takes its first count, not while it waits.
  int events_handled() const { return log.count("[__RPC_PORT__] endpoint(", 4, "RPC_PORT_PROXY"); }

  // Sends an event for d, then one for the registered delegate as a marker,
  // and runs the loop until the marker is delivered.
  void send_then_marker(const ovwire::Delegate& d, int req_id) {
    // A stale event leaves no trace in delivered, so its absence is shown by order: it is sent
    // first, and once the marker behind it has arrived its turn is over. This needs a live
    // registration, or the marker never arrives, and a req_id other than 999. Comparing with the
    // earlier size keeps a marker left over from a previous call from ending the wait at once.
    const std::size_t before = delivered.size();
    service.send_request_event(d, req_id, "/stale", 0, "{}");
    service.send_request_event(service.last_request_delegate(), 999, "/marker", 0, "{}");
    ASSERT_TRUE(run_default_loop_until([&] {
      return !delivered.empty() && delivered.back().req_id == 999 && delivered.size() > before;
    }));
  }

  std::vector<Delivered> delivered;
  // Optional step run inside the callback, while the dispatch is still going on; empty means
  // nothing more happens. Tests store lambdas here that refer to their own locals, so it must not
  // be called after the test body has ended.
  std::function<void(orvane_resource_h, int, orvane_payload_h)> inside;
};

// A payload built through the public setters, owned by the test.
struct Payload {
  // May be set to null by a test that destroys the payload early; the destructor then leaves it
  // alone. One object stands for one handle: a copied Payload would destroy the same handle twice.
  orvane_payload_h p = nullptr;
  // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be used
  // in a constructor.
  Payload() { EXPECT_EQ(orvane_payload_create(&p), ORVANE_RESOURCE_ERROR_NONE); }
  ~Payload() {
    if (p) orvane_payload_destroy(p);
  }
};

TEST_F(RequestTest, TypesZeroToThreeAreDeliveredOthersDropped) {
  register_callback();
  const ovwire::Delegate d = service.last_request_delegate();
  struct Case {
    int type;
    bool delivered;
  };
  // Raised before each send, so the six cases use 101 to 106. A request left over from an earlier
  // case would show up with the wrong id.
  int id = 100;
  for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, true},
                        Case{4, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.type);
    delivered.clear();
    log.clear();
    send_request(d, ++id, "/light/1", c.type, R"({"power":true,"level":7})");
    // Built for both outcomes: the line must be missing when the type is accepted and present when
    // it is refused. For type 4 it reads "req_type is invalid value [4]".
    const std::string line = "req_type is invalid value [" + std::to_string(c.type) + "]\n";
    if (c.delivered) {
      ASSERT_EQ(delivered.size(), 1u);
      EXPECT_EQ(delivered[0].handle, client.handle);
      EXPECT_EQ(delivered[0].req_id, id);
      EXPECT_EQ(delivered[0].uri, "/light/1");
      EXPECT_EQ(delivered[0].req_type, c.type);
      // The text can be compared as it was sent because it has no spaces and cJSON keeps the order
      // of the members.
      EXPECT_EQ(delivered[0].body, R"({"power":true,"level":7})");
      EXPECT_FALSE(has_error(log, "_resource_request_cb", line));
    } else {
      EXPECT_TRUE(delivered.empty());
      EXPECT_TRUE(has_error(log, "_resource_request_cb", line)) << log.dump();
    }
  }
  // The library never answers on its own.
  EXPECT_TRUE(service.requests(ovwire::kSendResponse).empty());
}

TEST_F(RequestTest, BodyThatIsNotJsonArrivesEmptyAndCannotBeAnswered) {
  register_callback();
  int answer = 0;
  inside = [&](orvane_resource_h h, int req_id, orvane_payload_h payload) {
    // Answers with the very payload that was delivered. Its handle is not null, so the call passes
    // the argument check and fails later, at the missing tree, with OPERATION_FAILED instead of
    // INVALID_PARAMETER.
    answer = orvane_resource_send_response(h, req_id, "/a", payload, true);
  };
  send_request(service.last_request_delegate(), 5, "/a", 1, "not {json");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_TRUE(delivered[0].has_payload);
  EXPECT_EQ(delivered[0].body, "");
  EXPECT_EQ(answer, ORVANE_RESOURCE_ERROR_OPERATION_FAILED);
  EXPECT_TRUE(has_error(log, "orvane_resource_send_response", "Loaded json data is NULL\n"));
  EXPECT_TRUE(service.requests(ovwire::kSendResponse).empty());
}

TEST_F(RequestTest, RequestWithoutCallbackIsDroppedSilently) {
  // A null callback is accepted and still registers a delegate with the service. The event below
  // therefore finds its delegate, and the drop happens in the dispatcher for want of a callback.
  ASSERT_EQ(orvane_resource_set_request_cb(client.handle, nullptr, nullptr),
            ORVANE_RESOURCE_ERROR_NONE);
  log.clear();
  // Forgets the registration just made, so that the empty list at the end speaks only of what the
  // event caused.
  service.clear_requests();
  send_request(service.last_request_delegate(), 1, "/a", 0, R"({"a":1})");
  // One trace line shows that the dispatcher was entered; without this check the test would also
  // pass if the event had never arrived.
  EXPECT_EQ(trace_count(log, "_resource_request_cb"), 1);
  for (const LogLine& line : log.lines()) EXPECT_NE(line.prio, 6) << line.text;
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(RequestTest, DispatchRefusesMissingArguments) {
  register_callback();
  struct Case {
    void* user_data;
    const char* uri;
    const char* body;
    int type;
    const char* line;
  };
  // Each row has exactly one bad argument, so the expected line names the check that refused it.
  const Case cases[] = {
      {client.handle, nullptr, "{}", 0, "uri is NULL\n"},
      {client.handle, "/a", nullptr, 0, "message is NULL\n"},
      {client.handle, "/a", "{}", 7, "req_type is invalid value [7]\n"},
      {nullptr, "/a", "{}", 0, "ov_inst is NULL\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    log.clear();
    // Called directly, because the service's send_request_event is given strings here and cannot
    // bring a null uri or body. The first argument is the user data, from which the dispatcher
    // gets its handle.
    orvane::_resource_request_cb(c.user_data, 1, c.uri, c.type, c.body);
    EXPECT_TRUE(has_error(log, "_resource_request_cb", c.line)) << log.dump();
  }
  EXPECT_TRUE(delivered.empty());
}

// The exact text the service receives, with the arguments in their places.
TEST_F(RequestTest, ResponseAndNotificationTextReachTheService) {
  Payload p;
  orvane_payload_set_bool(p.p, "power", true);
  orvane_payload_set_int(p.p, "level", 3);
  orvane_payload_set_string(p.p, "name", "lamp");
  // The layout of cJSON's formatted print: a tab before each member, a tab after each colon,
  // members in the order they were set. The service must get this text byte for byte.
  const std::string text = "{\n\t\"power\":\ttrue,\n\t\"level\":\t3,\n\t\"name\":\t\"lamp\"\n}";

  EXPECT_EQ(orvane_resource_send_response(client.handle, 42, "/light", p.p, false),
            ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_resource_notify(client.handle, "/light/2", p.p), ORVANE_RESOURCE_ERROR_NONE);

  const auto responses = service.requests(ovwire::kSendResponse);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_TRUE(responses[0].complete);
  EXPECT_EQ(responses[0].req_id, 42);
  // The call passed false, the value that differs from the other tests' answers, so a result that
  // was fixed or lost on the way would show.
  EXPECT_FALSE(responses[0].result);
  EXPECT_EQ(responses[0].uri, "/light");
  EXPECT_EQ(responses[0].payload, text);
  const auto notes = service.requests(ovwire::kSendNotify);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].uri, "/light/2");
  EXPECT_EQ(notes[0].payload, text);
  // The payload stays the caller's, unchanged.
  char* again = orvane::payload_print(p.p);
  // Printed after both sends; a tree that had been changed or handed over by either call would not
  // give the same text.
  EXPECT_EQ(std::string(again), text);
  free(again);
}

TEST_F(RequestTest, AnswersCheckTheirArguments) {
  Payload p;
  struct Case {
    const char* func;
    std::function<int()> call;
    const char* line;
  };
  orvane_resource_h h = client.handle;
  // Every call goes through the valid handle h, so the refusal can only come from the null uri or
  // the null payload.
  const Case cases[] = {
      {"orvane_resource_send_response",
       [&] { return orvane_resource_send_response(h, 1, nullptr, p.p, true); }, "uri is NULL\n"},
      {"orvane_resource_send_response",
       [&] { return orvane_resource_send_response(h, 1, "/a", nullptr, true); },
       "payload is NULL\n"},
      {"orvane_resource_notify", [&] { return orvane_resource_notify(h, nullptr, p.p); },
       "uri is NULL\n"},
      {"orvane_resource_notify", [&] { return orvane_resource_notify(h, "/a", nullptr); },
       "payload is NULL\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    log.clear();
    EXPECT_EQ(c.call(), ORVANE_RESOURCE_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(has_error(log, c.func, c.line)) << log.dump();
  }
  // The whole list must be empty, not just the answers: a refused argument stops the call before
  // anything is sent.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(RequestTest, ServiceVerdictsAreMapped) {
  Payload p;
  orvane_payload_set_int(p.p, "a", 1);
  struct Case {
    std::int32_t method;
    const char* func;
    const char* call_name;
    std::function<int()> call;
  };
  orvane_resource_h h = client.handle;
  // Ties each wire method to the public function whose name tags the log line and to the proxy
  // call named in its text. A new row needs all three to agree.
  const Case cases[] = {
      {ovwire::kSendResponse, "orvane_resource_send_response",
       "rpc_port_proxy_ov_resource_invoke_send_response",
       [&] { return orvane_resource_send_response(h, 9, "/a", p.p, true); }},
      {ovwire::kSendNotify, "orvane_resource_notify", "rpc_port_proxy_ov_resource_invoke_send_notify",
       [&] { return orvane_resource_notify(h, "/a", p.p); }},
      {ovwire::kSetRequestCb, "orvane_resource_set_request_cb",
       "rpc_port_proxy_ov_resource_invoke_set_request_cb",
       [&] { return orvane_resource_set_request_cb(h, nullptr, nullptr); }},
      {ovwire::kUnsetRequestCb, "orvane_resource_unset_request_cb",
       "rpc_port_proxy_ov_resource_invoke_unset_request_cb",
       [&] { return orvane_resource_unset_request_cb(h); }},
  };
  struct Verdict {
    std::int32_t result;
    int code;
  };
  for (const Case& c : cases) {
    for (const Verdict& v : {Verdict{-13, ORVANE_RESOURCE_ERROR_PERMISSION_DENIED},
                             Verdict{5, ORVANE_RESOURCE_ERROR_OPERATION_FAILED}}) {
      SCOPED_TRACE(std::string(c.func) + " " + std::to_string(v.result));
      // The result stays in force for this method until it is set again, so it covers the one call
      // below.
      service.set_result(c.method, v.result);
      log.clear();
      EXPECT_EQ(c.call(), v.code);
      // For send_response and -13 the line is "rpc_port_proxy_ov_resource_invoke_send_response()
      // failed, err=[-13]". The raw number is logged even though the caller sees only the mapped
      // code.
      EXPECT_TRUE(has_error(log, c.func,
                            std::string(c.call_name) + "() failed, err=[" +
                                std::to_string(v.result) + "]\n"))
          << log.dump();
    }
    // Back to success, so that in the next case only that case's own method is refused.
    service.set_result(c.method, 0);
  }
}

TEST_F(RequestTest, SettingTwiceReplacesTheDelegate) {
  register_callback();
  const ovwire::Delegate first = service.last_request_delegate();
  register_callback();
  const ovwire::Delegate second = service.last_request_delegate();
  const auto sets = service.requests(ovwire::kSetRequestCb);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(first.id, ovwire::kRequestDelegate);
  // Both delegates carry the same id; the sequence alone tells them apart, and it is what makes an
  // event for the first one stale.
  EXPECT_NE(first.sequence, second.sequence);
  EXPECT_FALSE(first.one_shot);
  // The first delegate is gone: its event calls nothing.
  send_then_marker(first, 1);
  // Only the marker. Had the first delegate still been live, request 1 would be on the list as
  // well and the size would be 2.
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].req_id, 999);
}

TEST_F(RequestTest, UnsetWithoutSetStillAsksTheService) {
  EXPECT_EQ(orvane_resource_unset_request_cb(client.handle), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(service.requests(ovwire::kUnsetRequestCb).size(), 1u);
  // Refused, the callback is forgotten all the same.
  register_callback();
  const ovwire::Delegate d = service.last_request_delegate();
  // Set after the registration, so that there is a callback to forget when the service refuses.
  service.set_result(ovwire::kUnsetRequestCb, -13);
  EXPECT_EQ(orvane_resource_unset_request_cb(client.handle),
            ORVANE_RESOURCE_ERROR_PERMISSION_DENIED);
  EXPECT_EQ(client.handle->request_cb, nullptr);
  EXPECT_EQ(client.handle->request_user_data, nullptr);
  EXPECT_EQ(orvane::registered_request_cb, nullptr);
  // No marker can be used here, since no delegate is left to deliver it. The proxy's event line,
  // written even when no delegate is found, ends the wait instead.
  send_request(d, 3, "/a", 0, "{}");
  EXPECT_TRUE(delivered.empty());
}

TEST_F(RequestTest, RefusedRegistrationLeavesNoDelegateBehind) {
  register_callback();
  // Kept for comparison: the refused call below passes null, so a handle that had taken over the
  // new values would differ from this.
  const auto earlier = client.handle->request_cb;
  service.set_result(ovwire::kSetRequestCb, -13);
  EXPECT_EQ(orvane_resource_set_request_cb(client.handle, nullptr, nullptr),
            ORVANE_RESOURCE_ERROR_PERMISSION_DENIED);
  const ovwire::Delegate refused = service.last_request_delegate();
  // The two records part here. No delegate is registered any more, not even the earlier one, while
  // the handle keeps its earlier callback and user data.
  EXPECT_EQ(orvane::registered_request_cb, nullptr);
  EXPECT_EQ(client.handle->request_cb, earlier);
  EXPECT_EQ(client.handle->request_user_data, this);

  service.set_result(ovwire::kSetRequestCb, 0);
  // Needed for the marker, which must have a live delegate. It also gives the handle a working
  // callback, so an event let through by the refused delegate would be seen as request 1.
  register_callback();
  send_then_marker(refused, 1);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].req_id, 999);
}

// Changing the registration, or releasing the handle, from inside the
// request callback: the dispatch goes on without the released delegate.
TEST_F(RequestTest, ChangesFromInsideTheRequestCallback) {
  // released says that act gives up the handle, so the loop checks for a closed connection instead
  // of sending another event.
  struct Case {
    const char* name;
    std::function<void(RequestTest&, orvane_resource_h)> act;
    bool released;
  };
  const Case cases[] = {
      {"set",
       [](RequestTest& t, orvane_resource_h h) {
         EXPECT_EQ(orvane_resource_set_request_cb(h, request_cb, &t), ORVANE_RESOURCE_ERROR_NONE);
       },
       false},
      {"unset",
       [](RequestTest&, orvane_resource_h h) {
         EXPECT_EQ(orvane_resource_unset_request_cb(h), ORVANE_RESOURCE_ERROR_NONE);
       },
       false},
      {"deinitialize",
       [](RequestTest& t, orvane_resource_h h) {
         EXPECT_EQ(orvane_resource_deinitialize(h), ORVANE_RESOURCE_ERROR_NONE);
         // The handle is gone after deinitialize; null is what the check at the top of the loop
         // goes by when it decides to connect again.
         t.client.handle = nullptr;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!client.handle) client.connect();
    register_callback();
    const ovwire::Delegate d = service.last_request_delegate();
    delivered.clear();
    inside = [&](orvane_resource_h h, int, orvane_payload_h) {
      inside = nullptr;
      c.act(*this, h);
    };
    service.send_request_event(d, 1, "/a", 0, R"({"a":1})");
    // Waits for the delivery itself and not for the proxy's event line, as the callback may have
    // released the handle by then.
    ASSERT_TRUE(run_default_loop_until([&] { return delivered.size() == 1; }));
    if (c.released) {
      // The service notices the closed connection in its own time, so this is waited for and not
      // checked at once.
      EXPECT_TRUE(run_default_loop_until([&] { return service.connected_count() == 0; }));
      EXPECT_EQ(orvane::registered_request_cb, nullptr);
      continue;
    }
    // The delegate that was being dispatched is gone.
    send_request(d, 2, "/a", 0, "{}");
    // Still the one request from before. After "set" a newer delegate has taken the place of d,
    // and after "unset" there is none; in both cases an event for d must reach nothing.
    EXPECT_EQ(delivered.size(), 1u);
  }
}

TEST_F(RequestTest, MessagesReachTheServiceAsText) {
  Payload p;
  orvane_payload_set_int(p.p, "a", 1);
  orvane_payload_set_string(p.p, "b", "x");

  orvane_push_msg_h push = nullptr;
  ASSERT_EQ(orvane_push_msg_create(&push), ORVANE_RESOURCE_ERROR_NONE);
  orvane_push_msg_set_uri(push, "/first");
  // A negative type is passed on as it is: the text below has -5.
  orvane_push_msg_set_type(push, -5);
  orvane_push_msg_set_code(push, "c1");
  orvane_push_msg_set_payload(push, p.p);
  orvane_push_msg_set_uri(push, "/second");  // moves behind the others

  orvane_notification_msg_h note = nullptr;
  ASSERT_EQ(orvane_notification_msg_create(&note), ORVANE_RESOURCE_ERROR_NONE);
  orvane_notification_msg_set_type(note, 2);
  // The name does not become a member of the message: it is added as noti_name_payload at the end
  // of the message's copy of the payload, behind "a" and "b".
  orvane_notification_msg_set_payload(note, "temp", p.p);
  orvane_notification_msg_set_uri(note, "/n");

  // Both messages hold copies: the payload may change and go.
  orvane_payload_set_int(p.p, "a", 2);
  orvane_payload_destroy(p.p);
  // Already destroyed by hand; null keeps the Payload destructor from doing it a second time.
  p.p = nullptr;

  EXPECT_EQ(orvane_send_push_msg(client.handle, push), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_send_notification_msg(client.handle, note), ORVANE_RESOURCE_ERROR_NONE);

  const auto pushes = service.requests(ovwire::kSendPushMsg);
  ASSERT_EQ(pushes.size(), 1u);
  // "a" is still 1 although the payload was set to 2 before sending, and the uri stands last
  // because setting it again removed the first entry and appended the new one.
  EXPECT_EQ(pushes[0].message,
            "{\n\t\"noti_type\":\t-5,\n\t\"noti_code\":\t\"c1\",\n"
            "\t\"noti_payload\":\t{\n\t\t\"a\":\t1,\n\t\t\"b\":\t\"x\"\n\t},\n"
            "\t\"noti_uri\":\t\"/second\"\n}");
  const auto notes = service.requests(ovwire::kSendNotificationMsg);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].message,
            "{\n\t\"noti_type\":\t2,\n"
            "\t\"noti_payload\":\t{\n\t\t\"a\":\t1,\n\t\t\"b\":\t\"x\",\n"
            "\t\t\"noti_name_payload\":\t\"temp\"\n\t},\n"
            "\t\"noti_uri\":\t\"/n\"\n}");

  // The service's verdicts are mapped like the resource client's.
  service.set_result(ovwire::kSendPushMsg, -13);
  // The same message is sent a second time: sending does not use it up, and it stays the caller's
  // to destroy.
  EXPECT_EQ(orvane_send_push_msg(client.handle, push), ORVANE_RESOURCE_ERROR_PERMISSION_DENIED);
  service.set_result(ovwire::kSendNotificationMsg, 4);
  EXPECT_EQ(orvane_send_notification_msg(client.handle, note),
            ORVANE_RESOURCE_ERROR_OPERATION_FAILED);
  orvane_push_msg_destroy(push);
  orvane_notification_msg_destroy(note);
}

// After the update-ready teardown there is no proxy: everything that goes
// through it fails, and unset still forgets the callback.
TEST(ResourceWithoutProxy, EveryServiceCallFails) {
  FakeService service;
  // Must come before connect, so that the service already gives this answer when the client asks.
  service.set_update_ready(true);
  Client client;
  client.connect();
  ASSERT_TRUE(run_default_loop_until([&] { return client.handle->proxy == nullptr; }));
  // Written straight into the handle, because the public setter fails without a proxy. With a
  // callback in place, the null found at the end is a real change.
  client.handle->request_cb = [](orvane_resource_h, int, const char*, int, orvane_payload_h,
                                 void*) {};
  orvane_resource_h h = client.handle;
  orvane_payload_h p = nullptr;
  ASSERT_EQ(orvane_payload_create(&p), ORVANE_RESOURCE_ERROR_NONE);
  orvane_payload_set_int(p, "a", 1);
  orvane_push_msg_h push = nullptr;
  orvane_push_msg_create(&push);
  orvane_notification_msg_h note = nullptr;
  orvane_notification_msg_create(&note);
  // A value no successful call would give. It and the null uris show afterwards that the failed
  // get_uris wrote to neither output.
  int count = -7;
  char** uris = nullptr;

  // The answers get a real uri and a payload with a member, and the messages are created ones, so
  // that the missing proxy is the reason for failure and not a bad argument.
  const std::function<int()> calls[] = {
      [&] { return orvane_resource_set_request_cb(h, nullptr, nullptr); },
      [&] { return orvane_resource_unset_request_cb(h); },
      [&] { return orvane_resource_send_response(h, 1, "/a", p, true); },
      [&] { return orvane_resource_notify(h, "/a", p); },
      [&] { return orvane_resource_set_cloud_registration_status_cb(h, nullptr, nullptr); },
      [&] { return orvane_resource_unset_cloud_registration_status_cb(h); },
      [&] { return orvane_resource_get_uris(h, &count, &uris); },
      [&] { return orvane_send_push_msg(h, push); },
      [&] { return orvane_send_notification_msg(h, note); },
  };
  int i = 0;
  for (const auto& call : calls) EXPECT_EQ(call(), ORVANE_RESOURCE_ERROR_OPERATION_FAILED) << i++;
  EXPECT_EQ(h->request_cb, nullptr);
  EXPECT_EQ(count, -7);
  EXPECT_EQ(uris, nullptr);
  EXPECT_TRUE(service.requests(ovwire::kSendResponse).empty());
  orvane_payload_destroy(p);
  orvane_push_msg_destroy(push);
  orvane_notification_msg_destroy(note);
}

}  // namespace
}  // namespace orvane_test
