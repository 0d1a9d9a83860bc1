// The router: requests go to the route of their URI (exact before the
// longest prefix) and to the handler of their type; unknown URIs and types
// are answered false with an error payload; each route keeps its state and
// notifies through the same object.
#include <string>
#include <vector>

#include "cpp_fixture.hh"

namespace orvane_test {
namespace {

using orvane::Request;
using orvane::RequestType;
using orvane::Router;

// The routes overlap on purpose: "/sensor/inner/b" fits two prefixes and "/sensor/exact" fits a
// prefix and an exact route, so the entry left in seen tells which rule won. The handlers capture
// this and write to the fixture's members, so they must not run after the fixture is gone.
class CppRouterTest : public CppResourceTest {
 protected:
  void SetUp() override {
    create_connected();
    // add() returns a reference to the route kept in the router, so its state and handlers are set
    // through it. Routes may also be added after attach(), as the cases for "/slow" and "/bad" do.
    Router::Route& light = router.add("/light");
    ASSERT_FALSE(light.state().set_bool("on", false));
    light.on_get([this](Request& r, Router::Route& self) {
      seen.push_back("get " + std::string(r.uri()));
      (void)r.respond(self.state(), true);
    });
    // The new value is stored before the answer and the notification, so both carry it. A body
    // without a boolean "on" changes nothing: it is answered false with the old state, and nobody
    // is notified.
    light.on_put([this](Request& r, Router::Route& self) {
      seen.push_back("put " + std::string(r.uri()));
      auto on = r.body().get_bool("on");
      if (on) (void)self.state().set_bool("on", *on);
      (void)r.respond(self.state(), on.has_value());
      if (on) (void)self.notify();
    });
    // reject() answers false with its text under "error", so the payload also names the handler
    // that ran.
    router.add_prefix("/sensor/").on_get([this](Request& r) {
      seen.push_back("sensor " + std::string(r.uri()));
      (void)r.reject("prefix");
    });
    router.add_prefix("/sensor/inner/").on_get([this](Request& r) {
      seen.push_back("inner " + std::string(r.uri()));
      (void)r.reject("inner");
    });
    router.add("/sensor/exact").on_get([this](Request& r) {
      seen.push_back("exact " + std::string(r.uri()));
      (void)r.reject("exact");
    });
    // attach() returns an error code; false means the router now receives the requests of the
    // resource.
    ASSERT_FALSE(router.attach(resource));
  }

  // Sends one request and returns the newest response the service holds. It needs a handler that
  // answers before request() returns; a route that keeps its request is driven through
  // send_request_event() instead.
  ovwire::Request answer(int id, const std::string& uri, int type, const std::string& body = "{}") {
    EXPECT_TRUE(request(id, uri, type, body));
    return service->requests(ovwire::kSendResponse).back();
  }

  Router router;
  std::vector<std::string> seen;
};

TEST_F(CppRouterTest, DispatchesByUriAndType) {
  struct Case {
    std::string uri;
    RequestType type;
    std::string seen;     // the handler that ran; empty for none
    bool result;
    std::string payload;  // as the service got it
  };
  // Near misses are here as well: "/LIGHT" shows that case counts, and "/sensor" that a prefix
  // needs its final slash. A known URI with an unhandled type gets a different error text from an
  // unknown URI.
  const Case cases[] = {
      {"/light", RequestType::get, "get /light", true, "{\n\t\"on\":\tfalse\n}"},
      {"/sensor/a", RequestType::get, "sensor /sensor/a", false, "{\n\t\"error\":\t\"prefix\"\n}"},
      {"/sensor/inner/b", RequestType::get, "inner /sensor/inner/b", false,
       "{\n\t\"error\":\t\"inner\"\n}"},
      {"/sensor/exact", RequestType::get, "exact /sensor/exact", false,
       "{\n\t\"error\":\t\"exact\"\n}"},
      {"/LIGHT", RequestType::get, "", false, "{\n\t\"error\":\t\"no resource at this URI\"\n}"},
      {"/sensor", RequestType::get, "", false, "{\n\t\"error\":\t\"no resource at this URI\"\n}"},
      {"/light", RequestType::post, "", false, "{\n\t\"error\":\t\"request type not handled\"\n}"},
      {"/light", RequestType::delete_, "", false,
       "{\n\t\"error\":\t\"request type not handled\"\n}"},
      {"/sensor/a", RequestType::put, "", false,
       "{\n\t\"error\":\t\"request type not handled\"\n}"},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri + " " + orvane::to_string(c.type));
    seen.clear();
    // Ids rise from 1 to 9 over the table, so a response left from an earlier case would fail the
    // req_id check.
    ovwire::Request got = answer(++id, c.uri, static_cast<int>(c.type));
    // Comparing the whole list also catches a second handler running for the same request.
    EXPECT_EQ(seen, c.seen.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.seen});
    EXPECT_EQ(got.req_id, id);
    EXPECT_EQ(got.uri, c.uri);
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.payload, c.payload);
  }
}

TEST_F(CppRouterTest, EachRouteKeepsItsStateAndNotifiesIt) {
  // Type 1 reaches the PUT handler and type 0 the GET handler. The state starts as false, so the
  // true in the later GET can only come from this PUT.
  ovwire::Request put = answer(1, "/light", 1, "{\"on\":true}");
  EXPECT_TRUE(put.result);
  ASSERT_EQ(service->requests(ovwire::kSendNotify).size(), 1u);
  EXPECT_EQ(service->requests(ovwire::kSendNotify)[0].uri, "/light");
  EXPECT_EQ(service->requests(ovwire::kSendNotify)[0].payload, "{\n\t\"on\":\ttrue\n}");
  EXPECT_EQ(answer(2, "/light", 0).payload, "{\n\t\"on\":\ttrue\n}");
  // Adding a URI again returns the existing route with its state; it does not start a fresh one.
  EXPECT_EQ(router.add("/light").state().get_bool("on"), true);  // the same route
  // A prefix route notifies under a URI it names.
  Router::Route& sensors = *router.find("/sensor/x");
  // Without arguments notify() uses the route's own URI, and a prefix does not name a single
  // resource.
  EXPECT_EQ(sensors.notify(), orvane::errc::invalid_parameter);
  EXPECT_FALSE(sensors.notify("/sensor/x", sensors.state()));
  EXPECT_EQ(service->requests(ovwire::kSendNotify).back().uri, "/sensor/x");
}

TEST_F(CppRouterTest, ARouteHandlerMayKeepTheRequestToAnswerLater) {
  std::vector<Request> later;
  // Moving the Request out of the handler's reference takes over the duty to answer it.
  router.add("/slow").on_post([&](Request& r) { later.push_back(std::move(r)); });
  service->send_request_event(service->last_request_delegate(), 7, "/slow", 2, "{\"n\":3}");
  ASSERT_TRUE(run_default_loop_until([&] { return later.size() == 1; }));
  // Gives the loop more time, so that an automatic answer after the handler's return would show
  // up.
  run_default_loop_for(10);
  EXPECT_TRUE(service->requests(ovwire::kSendResponse).empty());
  auto n = later[0].body().get_int("n");
  ASSERT_TRUE(n);
  auto reply = orvane::Payload::create();
  ASSERT_FALSE(reply->set_int("n", *n + 1));
  EXPECT_FALSE(later[0].respond(*reply, true));
  ASSERT_EQ(service->requests(ovwire::kSendResponse).size(), 1u);
  EXPECT_EQ(service->requests(ovwire::kSendResponse)[0].payload, "{\n\t\"n\":\t4\n}");
}

TEST_F(CppRouterTest, AThrowingRouteHandlerAnswersFalse) {
  router.add("/bad").on_get([](Request&) { throw std::runtime_error("bad route"); });
  // Capturing has to start before the request, since the exception's text is written while the
  // request is handled.
  testing::internal::CaptureStderr();
  ovwire::Request got = answer(1, "/bad", 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(got.result);
  EXPECT_EQ(got.payload, "{\n}");
  EXPECT_NE(err.find("bad route"), std::string::npos);
}

TEST_F(CppRouterTest, DetachingOrEndingTheRouterUnsetsItsHandler) {
  router.detach();
  EXPECT_EQ(service->requests(ovwire::kUnsetRequestCb).size(), 1u);
  // The route outlives the detaching, but its notify() has no resource to go through any more.
  EXPECT_EQ(router.add("/light").notify(), orvane::errc::invalid_parameter);
  {
    Router scoped;
    ASSERT_FALSE(scoped.attach(resource));
  }
  EXPECT_EQ(service->requests(ovwire::kUnsetRequestCb).size(), 2u);
  // A handler set after the router took over stays when the router ends.
  {
    // Setting a handler directly displaces the router's, so the router's end must not unset it:
    // the count stays at 2, where the scoped router before it raised it from 1.
    Router replaced;
    ASSERT_FALSE(replaced.attach(resource));
    ASSERT_FALSE(resource.set_request_handler([](const Request&) {}));
  }
  EXPECT_EQ(service->requests(ovwire::kUnsetRequestCb).size(), 2u);
}

}  // namespace
}  // namespace orvane_test
