// Delegates and incoming events, end to end: the fake service sends events
// on the callback port, the proxy decodes and dispatches them on the
// default main loop.
#include <gtest/gtest.h>

#include <optional>

#include "proxy_harness.hh"
#include "proxy/internal.h"

using namespace orvane_test;

namespace {

// Sends events from a fake service to a connected proxy and checks which callbacks run, with which
// fields, and which delegates remain. The Events fixture connects in SetUp; listed_request and
// listed_status create a delegate and hand it to the proxy, whose list then holds it. deliver
// sends an event and runs the main loop until the log shows that one was handled. The sinks record
// each call and then run an optional action, used to dispose delegates or destroy the proxy from
// inside the callback. A sink has to live as long as events can reach its delegate.
struct Received {
  int req_id = 0;
  std::optional<std::string> uri;
  int req_type = 0;
  std::optional<std::string> payload;
};

// What a request delegate's callback saw, and what it does on each call.
struct RequestSink {
  std::vector<Received> calls;
  std::function<void()> then;
  static void cb(void* data, int req_id, const char* uri, int req_type, const char* payload) {
    auto* s = static_cast<RequestSink*>(data);
    Received r;
    r.req_id = req_id;
    // Set only for a non-null pointer, so an empty optional means null and stays distinct from an
    // empty string.
    if (uri) r.uri = uri;
    r.req_type = req_type;
    if (payload) r.payload = payload;
    // Recorded before the action runs, because an action may look at the number of calls or
    // destroy the delegate.
    s->calls.push_back(r);
    if (s->then) s->then();
  }
};

struct StatusSink {
  std::vector<bool> calls;
  std::function<void()> then;
  static void cb(void* data, bool status) {
    auto* s = static_cast<StatusSink*>(data);
    s->calls.push_back(status);
    if (s->then) s->then();
  }
};

// Builds the delegate fields an event carries, so a test can address any id and sequence,
// including ones that were never registered.
ovwire::Delegate wire(std::int32_t id, std::int32_t sequence, bool one_shot = false) {
  ovwire::Delegate d;
  d.id = id;
  d.sequence = sequence;
  d.one_shot = one_shot;
  return d;
}

class Events : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.connect()); }

  // Sends through fn and runs the loop until one more info line of the
  // received handler (or an "Invalid protocol") shows that it was handled.
  void deliver(const std::function<void()>& fn) {
    // The count is relative to the log as it stands here. Clear the log before deliver, not inside
    // fn, or the count would have to climb past the old value again.
    const int before = handled();
    fn();
    ASSERT_TRUE(run_default_loop_until([&] { return handled() > before; })) << log.dump();
  }
  // Both texts count because an event with a wrong marker ends with "Invalid protocol" and writes
  // no info line.
  int handled() const {
    return log.count(") > [__RPC_PORT__] endpoint(") + log.count(") > Invalid protocol");
  }

  // The proxy's list holds the delegate after the invoke. The returned pointer serves to read the
  // sequence or to dispose it, and for a one-shot delegate it is no longer valid after the call.
  rpc_port_ov_resource_request_cb_h listed_request(RequestSink* sink, bool one_shot) {
    auto* d = rpc_port_ov_resource_request_cb_create(&RequestSink::cb, one_shot, sink);
    EXPECT_EQ(0, rpc_port_proxy_ov_resource_invoke_set_request_cb(h.proxy, d));
    return d;
  }
  rpc_port_ov_resource_cloud_reg_status_cb_h listed_status(StatusSink* sink, bool one_shot) {
    auto* d = rpc_port_ov_resource_cloud_reg_status_cb_create(&StatusSink::cb, one_shot, sink);
    EXPECT_EQ(0, rpc_port_proxy_ov_resource_invoke_set_cloud_reg_status_cb(h.proxy, d));
    return d;
  }

  // Built in this order and destroyed in reverse: the service is there before the harness and
  // outlasts it.
  FakeService service;
  ProxyHarness h;
  LogCapture log;
};

TEST_F(Events, RequestEventReachesItsDelegateWithItsFields) {
  RequestSink sink;
  auto* d = listed_request(&sink, false);
  deliver([&] {
    service.send_request_event(service.last_request_delegate(), 9, "/light/1", 2, "{\"on\":1}");
  });
  ASSERT_EQ(1u, sink.calls.size());
  EXPECT_EQ(9, sink.calls[0].req_id);
  EXPECT_EQ("/light/1", sink.calls[0].uri.value_or("(null)"));
  EXPECT_EQ(2, sink.calls[0].req_type);
  EXPECT_EQ("{\"on\":1}", sink.calls[0].payload.value_or("(null)"));
  EXPECT_TRUE(has_proxy_line(log, DLOG_INFO, "__ov_resource_on_received", kProxyInfoLine)) << log.dump();
  // Returning 0 shows that the delegate was still listed after its event.
  EXPECT_EQ(0, rpc_port_proxy_ov_resource_request_cb_dispose(h.proxy, d));
}

// The kinds count their sequences independently, so a request delegate and
// a registration-status delegate can share one (both are 1 in a fresh
// process); the id decides which is called.
TEST_F(Events, SameSequenceOfTheOtherKindIsNotCalled) {
  RequestSink req_sink;
  StatusSink status_sink;
  auto* req = listed_request(&req_sink, false);
  auto* status = listed_status(&status_sink, false);
  // Earlier tests in the same process may have moved one counter further than the other. The kind
  // that is behind is replaced until it catches up: with request 5 and status 3, status goes
  // through 4 to 5 and the second loop does nothing.
  while (status->sequence < req->sequence) {
    rpc_port_proxy_ov_resource_cloud_reg_status_cb_dispose(h.proxy, status);
    status = listed_status(&status_sink, false);
  }
  while (req->sequence < status->sequence) {
    rpc_port_proxy_ov_resource_request_cb_dispose(h.proxy, req);
    req = listed_request(&req_sink, false);
  }
  const std::int32_t seq = req->sequence;
  ASSERT_EQ(seq, status->sequence);
  deliver([&] { service.send_reg_status_event(wire(2, seq), true); });
  EXPECT_TRUE(req_sink.calls.empty());
  ASSERT_EQ(std::vector<bool>{true}, status_sink.calls);
  deliver([&] { service.send_request_event(wire(1, seq), 1, "/u", 0, "{}"); });
  EXPECT_EQ(1u, req_sink.calls.size());
  EXPECT_EQ(1u, status_sink.calls.size());
}

TEST_F(Events, OneShotIsCalledOnceOthersStayWhateverTheEventSays) {
  RequestSink once_sink, kept_sink;
  auto* once = listed_request(&once_sink, true);
  auto* kept = listed_request(&kept_sink, false);
  const std::int32_t once_seq = once->sequence;  // once is freed after its call
  for (int i = 0; i < 3; ++i) {
    // Both events claim to be one-shot, but only the record's own flag counts. The first round
    // calls and removes once, and the later two find nothing for it, which gives 1 call against 3.
    deliver([&] { service.send_request_event(wire(1, once_seq, true), i, "/u", 0, "{}"); });
    deliver([&] { service.send_request_event(wire(1, kept->sequence, true), i, "/u", 0, "{}"); });
  }
  EXPECT_EQ(1u, once_sink.calls.size());
  EXPECT_EQ(3u, kept_sink.calls.size());
  EXPECT_EQ(1u, g_list_length(h.proxy->delegates));
  EXPECT_EQ(-1, rpc_port_proxy_ov_resource_request_cb_dispose(h.proxy, once));  // already gone
}

TEST_F(Events, NoMatchingSequenceCallsNothingAndLogsNoError) {
  RequestSink sink;
  auto* d = listed_request(&sink, false);
  // The first event has the right id with an unused sequence, the second the right sequence with
  // the other kind's id. Neither matches, and neither leaves a warning or an error.
  deliver([&] { service.send_request_event(wire(1, d->sequence + 100), 1, "/u", 0, "{}"); });
  deliver([&] { service.send_reg_status_event(wire(2, d->sequence), true); });
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_EQ(0, log.count("", DLOG_ERROR)) << log.dump();
  EXPECT_EQ(0, log.count("", DLOG_WARN)) << log.dump();
}

TEST_F(Events, UnknownDelegateIdsWarnAndStillWriteTheInfoLine) {
  for (std::int32_t id : {0, 3, -1}) {
    log.clear();
    // The event's own field does not matter here. An unknown id is warned about but still counts
    // as handled, and deliver relies on the info line that follows.
    deliver([&] { service.send_reg_status_event(wire(id, 1), true); });
    EXPECT_TRUE(has_proxy_line(log, DLOG_WARN, "__ov_resource_process_received_event",
                               "Unknown id(" + std::to_string(id) + ")"))
        << log.dump();
    EXPECT_TRUE(has_proxy_line(log, DLOG_INFO, "__ov_resource_on_received", kProxyInfoLine));
  }
}

TEST_F(Events, WrongFrameMarkerIsInvalidProtocolWithoutInfoLine) {
  // Values around 1, the marker that ShortRequestEventGivesDefaults writes as its first field.
  for (std::int32_t marker : {0, 2, -1}) {
    log.clear();
    deliver([&] {
      rpc_port_parcel_h p = nullptr;
      rpc_port_parcel_create(&p);
      rpc_port_parcel_write_int32(p, marker);
      rpc_port_parcel_write_int32(p, 1);
      service.send_event(p);
    });
    EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "__ov_resource_on_received", "Invalid protocol"))
        << log.dump();
    EXPECT_FALSE(log.contains("[__RPC_PORT__]"));
  }
}

// Fields that run short reach the callback as their defaults.
TEST_F(Events, ShortRequestEventGivesDefaults) {
  RequestSink sink;
  auto* d = listed_request(&sink, false);
  deliver([&] {
    rpc_port_parcel_h p = nullptr;
    rpc_port_parcel_create(&p);
    // The first 1 is the frame marker and the second the delegate id. Sequence, flag and request
    // id 77 follow, and the parcel ends before the uri, type and payload.
    rpc_port_parcel_write_int32(p, 1);
    rpc_port_parcel_write_int32(p, 1);
    rpc_port_parcel_write_int32(p, d->sequence);
    rpc_port_parcel_write_bool(p, false);
    rpc_port_parcel_write_int32(p, 77);
    service.send_event(p);
  });
  ASSERT_EQ(1u, sink.calls.size());
  EXPECT_EQ(77, sink.calls[0].req_id);
  // A missing string arrives as a null pointer, not as an empty string.
  EXPECT_FALSE(sink.calls[0].uri.has_value());
  EXPECT_EQ(0, sink.calls[0].req_type);
  EXPECT_FALSE(sink.calls[0].payload.has_value());
}

TEST_F(Events, DelegatesSurviveADisconnection) {
  StatusSink sink;
  auto* d = listed_status(&sink, false);
  service.close_clients();
  ASSERT_TRUE(run_default_loop_until([&] { return h.disconnected > 0; }));
  EXPECT_EQ(1u, g_list_length(h.proxy->delegates));
  ASSERT_EQ(0, rpc_port_proxy_ov_resource_connect(h.proxy));
  // SetUp made the first connection, so waiting for a count above 0 would end before the new one
  // is up.
  ASSERT_TRUE(run_default_loop_until([&] { return h.connected == 2; }));
  // The delegate was not registered again after the reconnect; the proxy finds it by the same id
  // and sequence.
  deliver([&] { service.send_reg_status_event(wire(2, d->sequence), false); });
  EXPECT_EQ(std::vector<bool>{false}, sink.calls);
}

// Callbacks that tear down their own delegate, another one, or the whole
// proxy before they return. Run under AddressSanitizer to see the faults.
TEST_F(Events, CallbacksThatDisposeOrDestroyFromInside) {
  enum Action { kDisposeSelf, kDisposeOther, kDestroyProxy };
  struct Case {
    Action action;
    bool one_shot;
  } cases[] = {{kDisposeSelf, false},  {kDisposeSelf, true},  {kDisposeOther, false},
               {kDisposeOther, true},  {kDestroyProxy, false}, {kDestroyProxy, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.action) + (c.one_shot ? " one-shot" : ""));
    // Each case gets its own proxy beside the fixture's, since some cases destroy it.
    ProxyHarness p;
    ASSERT_TRUE(p.connect());
    RequestSink sink, other_sink;
    auto* self = rpc_port_ov_resource_request_cb_create(&RequestSink::cb, c.one_shot, &sink);
    auto* other = rpc_port_ov_resource_request_cb_create(&RequestSink::cb, false, &other_sink);
    ASSERT_EQ(0, rpc_port_proxy_ov_resource_invoke_set_request_cb(p.proxy, self));
    ASSERT_EQ(0, rpc_port_proxy_ov_resource_invoke_set_request_cb(p.proxy, other));
    // Copied because self may be freed by the first event, while the second still has to address
    // it.
    const std::int32_t self_seq = self->sequence;
    sink.then = [&] {
      // A delegate that stays is called again by the second event; without this return, disposing
      // other twice would give -1 and fail the check.
      if (sink.calls.size() > 1) return;  // tear down on the first call only
      switch (c.action) {
        case kDisposeSelf:
          EXPECT_EQ(0, rpc_port_proxy_ov_resource_request_cb_dispose(p.proxy, self));
          break;
        case kDisposeOther:
          EXPECT_EQ(0, rpc_port_proxy_ov_resource_request_cb_dispose(p.proxy, other));
          break;
        case kDestroyProxy:
          EXPECT_EQ(0, rpc_port_proxy_ov_resource_destroy(p.proxy));
          // The harness outlives the proxy it held until the end of this iteration, so it must not
          // use the handle again.
          p.forget();
          break;
      }
    };
    // Two clients are connected now (h and p): both get the event; only p
    // has these delegates.
    log.clear();
    deliver([&] { service.send_request_event(wire(1, self_seq), 5, "/u", 1, "{}"); });
    // deliver may return on the line of the fixture's proxy alone. The log was cleared just
    // before, so two lines mean that both proxies are done.
    ASSERT_TRUE(run_default_loop_until([&] { return log.count("[__RPC_PORT__]") >= 2; }));
    EXPECT_EQ(1u, sink.calls.size());
    if (c.action == kDestroyProxy) continue;
    // Self stays only if it neither disposed itself nor was one-shot. Disposing other from a
    // one-shot self leaves 0 delegates, from a lasting self 1.
    const bool self_stays = c.action != kDisposeSelf && !c.one_shot;
    const bool other_stays = c.action != kDisposeOther;
    EXPECT_EQ(unsigned(self_stays) + unsigned(other_stays), g_list_length(p.proxy->delegates));
    // A second event for self finds it only if it stayed.
    deliver([&] { service.send_request_event(wire(1, self_seq), 6, "/u", 1, "{}"); });
    // deliver can again end on the other proxy's line, so the loop runs a little longer for this
    // one to handle the event.
    run_default_loop_for(20);
    EXPECT_EQ(self_stays ? 2u : 1u, sink.calls.size());
    if (self_stays) {
      EXPECT_EQ(0, rpc_port_proxy_ov_resource_request_cb_dispose(p.proxy, self));
    }
    if (other_stays) {
      EXPECT_EQ(0, rpc_port_proxy_ov_resource_request_cb_dispose(p.proxy, other));
    }
  }
}

TEST_F(Events, StatusCallbackThatDestroysTheProxy) {
  // On the heap so that the harness can be deleted after the loop has run on past the proxy's
  // destruction.
  auto* p = new ProxyHarness;
  ASSERT_TRUE(p->connect());
  StatusSink sink;
  // One-shot, so the dispatcher has a removal to do after the callback, when the proxy and its
  // list are already gone.
  auto* d = rpc_port_ov_resource_cloud_reg_status_cb_create(&StatusSink::cb, true, &sink);
  ASSERT_EQ(0, rpc_port_proxy_ov_resource_invoke_set_cloud_reg_status_cb(p->proxy, d));
  sink.then = [&] {
    rpc_port_proxy_ov_resource_destroy(p->proxy);
    p->forget();
  };
  deliver([&] { service.send_reg_status_event(wire(2, d->sequence), true); });
  // The fixture's proxy receives the event too and may have ended deliver, so the callback itself
  // is awaited.
  ASSERT_TRUE(run_default_loop_until([&] { return sink.calls.size() == 1; }));
  run_default_loop_for(50);
  delete p;
}

TEST(Dispose, ByIdentityOnly) {
  FakeService service;
  ProxyHarness h;
  ASSERT_TRUE(h.connect());
  auto* req = rpc_port_ov_resource_request_cb_create(nullptr, false, nullptr);
  auto* loose = rpc_port_ov_resource_request_cb_create(nullptr, false, nullptr);
  ASSERT_EQ(0, rpc_port_proxy_ov_resource_invoke_set_request_cb(h.proxy, req));
  {
    LogCapture log;
    // An unlisted delegate gives -1 without a log line, unlike the null arguments below, which log
    // "Invalid handle".
    EXPECT_EQ(-1, rpc_port_proxy_ov_resource_request_cb_dispose(h.proxy, loose));
    EXPECT_TRUE(log.lines().empty()) << log.dump();
  }
  EXPECT_EQ(0, rpc_port_proxy_ov_resource_request_cb_destroy(loose));  // left allocated
  {
    LogCapture log;
    EXPECT_EQ(-1, rpc_port_proxy_ov_resource_request_cb_dispose(nullptr, req));
    char text[64];
    // The expected text is formatted here because the way %p prints, above all for null, depends
    // on the C library.
    snprintf(text, sizeof(text), "Invalid handle %p %p", static_cast<void*>(nullptr), static_cast<void*>(req));
    EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "rpc_port_proxy_ov_resource_request_cb_dispose", text))
        << log.dump();
    EXPECT_EQ(-1, rpc_port_proxy_ov_resource_cloud_reg_status_cb_dispose(h.proxy, nullptr));
    snprintf(text, sizeof(text), "Invalid handle %p %p", static_cast<void*>(h.proxy), static_cast<void*>(nullptr));
    EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR,
                               "rpc_port_proxy_ov_resource_cloud_reg_status_cb_dispose", text))
        << log.dump();
  }
  // The registration-status dispose takes a request delegate just as well.
  EXPECT_EQ(0, rpc_port_proxy_ov_resource_cloud_reg_status_cb_dispose(
                   h.proxy, reinterpret_cast<rpc_port_ov_resource_cloud_reg_status_cb_h>(req)));
  // req was the only entry, so an empty list shows that the other kind's dispose really removed
  // it.
  EXPECT_EQ(nullptr, h.proxy->delegates);
}

}  // namespace
