// Requests as objects: each answers exactly once, on its own connection; a
// dropped or throwing one answers false; one kept past its handler keeps its
// body and answers later; an answer by id counts for its request.
#include <string>
#include <vector>

#include "cpp_fixture.hh"

namespace orvane_test {
namespace {

using orvane::errc;
using orvane::Payload;
using orvane::Request;

// Builds a payload with a single integer member: with_int("v", 1) goes out as "{\n\t\"v\":\t1\n}",
// the text the tests compare with. A set_int() that fails marks the test as failed, but the
// payload is still returned.
Payload with_int(const char* name, int v) {
  Payload p = std::move(*Payload::create());
  EXPECT_FALSE(p.set_int(name, v));
  return p;
}

class CppRequestTest : public CppResourceTest {
 protected:
  // Asks the service on each call, so a test that expects nothing more to arrive has to run the
  // loop and then call this again; a vector fetched earlier does not grow.
  std::vector<ovwire::Request> answers() const { return service->requests(ovwire::kSendResponse); }
};

// Whatever the handler does short of answering, the cloud hears false with
// an empty payload, exactly once.
TEST_F(CppRequestTest, AnUnansweredRequestAnswersFalseOnce) {
  struct Case {
    const char* what;
    // Taking Request&& lets one table hold handlers that leave the request alone, move it away or
    // take it by value.
    std::function<void(Request&&)> handler;
  };
  const Case cases[] = {
      {"returns", [](Request&&) {}},
      {"takes it by value and drops it", [](Request r) { (void)r; }},
      {"throws", [](Request&&) { throw std::runtime_error("no"); }},
      {"throws something else", [](Request&&) { throw 7; }},
      {"moves it into a local that ends", [](Request&& r) { Request local = std::move(r); }},
  };
  create_connected();
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(resource.set_request_handler(c.handler));
    testing::internal::CaptureStderr();  // the throwing ones report there
    ASSERT_TRUE(request(++id, "/x", 0, "{\"a\":1}"));
    (void)testing::internal::GetCapturedStderr();
    run_default_loop_for(10);  // a second answer would show here
    const auto all = answers();
    // The service keeps the answers of the earlier cases, so the total has to equal the running
    // id: 3 after the third case. A second answer to any request would make it larger.
    ASSERT_EQ(all.size(), static_cast<std::size_t>(id));
    EXPECT_EQ(all.back().req_id, id);
    EXPECT_FALSE(all.back().result);
    EXPECT_EQ(all.back().payload, "{\n}");
    EXPECT_EQ(all.back().uri, "/x");
  }
}

TEST_F(CppRequestTest, ASecondAnswerIsRefused) {
  create_connected();
  std::error_code first, second;
  bool answered_after = false;
  ASSERT_FALSE(resource.set_request_handler([&](const Request& r) {
    // Both results are kept and checked after the loop has run again, so the count also covers an
    // answer sent late. The payload with 1 shows that the refused second answer did not replace
    // the first.
    first = r.respond(with_int("v", 1), true);
    second = r.respond(with_int("v", 2), true);
    answered_after = r.answered();
  }));
  ASSERT_TRUE(request(1, "/x", 0, "{}"));
  run_default_loop_for(10);
  EXPECT_FALSE(first);
  EXPECT_EQ(second, errc::invalid_parameter);
  EXPECT_TRUE(answered_after);
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_TRUE(answers()[0].result);
  EXPECT_EQ(answers()[0].payload, "{\n\t\"v\":\t1\n}");
}

TEST_F(CppRequestTest, AnEmptyPayloadHandleDoesNotUseTheRequestUp) {
  create_connected();
  std::error_code refused;
  ASSERT_FALSE(resource.set_request_handler([&](const Request& r) {
    // A default-constructed Payload holds no tree. respond() has to refuse it before marking the
    // request as answered, or the valid answer below would be refused as a second one.
    Payload none;
    refused = r.respond(none, true);
    EXPECT_FALSE(r.answered());
    EXPECT_FALSE(r.respond(with_int("v", 3), true));
  }));
  ASSERT_TRUE(request(1, "/x", 0, "{}"));
  EXPECT_EQ(refused, errc::invalid_parameter);
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_TRUE(answers()[0].result);
}

TEST_F(CppRequestTest, AKeptRequestKeepsItsBodyAndAnswersLater) {
  create_connected();
  std::vector<Request> kept;
  ASSERT_FALSE(resource.set_request_handler([&](Request r) { kept.push_back(std::move(r)); }));
  service->send_request_event(service->last_request_delegate(), 4, "/later", 2, "{\"level\":9}");
  // No answer goes out while the request is kept, so the wait is on the handler's own effect, the
  // vector reaching one element.
  ASSERT_TRUE(run_default_loop_until([&] { return kept.size() == 1; }));
  run_default_loop_for(10);
  EXPECT_TRUE(answers().empty());  // not answered behind the application's back

  // Refers into the vector, so it must not be used after kept.clear() below.
  Request& r = kept[0];
  EXPECT_EQ(r.id(), 4);
  EXPECT_EQ(r.uri(), "/later");
  EXPECT_EQ(r.request_type(), orvane::RequestType::post);
  EXPECT_EQ(r.body().get_int("level"), 9);  // the library's own body is gone by now
  EXPECT_FALSE(r.respond(with_int("level", 10), true));
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0].req_id, 4);
  EXPECT_EQ(answers()[0].uri, "/later");
  kept.clear();  // answered: dropping it sends nothing more
  run_default_loop_for(10);
  EXPECT_EQ(answers().size(), 1u);
}

TEST_F(CppRequestTest, AnAnswerByIdCountsForItsRequest) {
  create_connected();
  ASSERT_FALSE(resource.set_request_handler([&](const Request& r) {
    // The id and URI name the request that is still in the handler's hands. If this answer did not
    // mark it as answered, its end would add an automatic false one and the count would be 2.
    EXPECT_FALSE(resource.send_response(r.id(), r.uri(), with_int("v", 5), true));
  }));
  ASSERT_TRUE(request(1, "/x", 0, "{}"));
  run_default_loop_for(10);
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_TRUE(answers()[0].result);
}

// A detached request is the application's to answer by id, after its handler.
TEST_F(CppRequestTest, ADetachedRequestIsAnsweredByIdLater) {
  create_connected();
  int id = 0;
  std::string uri;
  ASSERT_FALSE(resource.set_request_handler([&](const Request& r) {
    id = r.id();
    // Copied into a string of the test's own, because the answer is sent after the handler has
    // returned and the Request is out of reach.
    uri = std::string(r.uri());
    r.detach();
    // Once detached, the object refuses to answer with the same error as one already answered;
    // send_response() with the id is the way left.
    EXPECT_EQ(r.respond(with_int("v", 1), true), errc::invalid_parameter);
  }));
  service->send_request_event(service->last_request_delegate(), 3, "/later", 0, "{}");
  ASSERT_TRUE(run_default_loop_until([&] { return id == 3; }));
  run_default_loop_for(10);
  EXPECT_TRUE(answers().empty());  // no automatic false answer
  EXPECT_FALSE(resource.send_response(id, uri, with_int("v", 5), true));
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0].req_id, 3);
  EXPECT_EQ(answers()[0].uri, "/later");
  EXPECT_TRUE(answers()[0].result);
}

TEST_F(CppRequestTest, ARequestOfAConnectionThatIsGoneAnswersNothing) {
  create_connected();
  std::vector<Request> kept;
  ASSERT_FALSE(resource.set_request_handler([&](Request r) { kept.push_back(std::move(r)); }));
  service->send_request_event(service->last_request_delegate(), 1, "/x", 0, "{}");
  ASSERT_TRUE(run_default_loop_until([&] { return kept.size() == 1; }));
  // The service keeps running while the Resource goes, so an answer that slipped through could
  // still be counted at the end.
  resource.reset();
  // This failure uses the request up, unlike the empty payload, which leaves it open: the first
  // try reports the lost connection, the second a request already spent.
  EXPECT_EQ(kept[0].respond(with_int("v", 1), true), errc::operation_failed);
  EXPECT_EQ(kept[0].respond(with_int("v", 1), true), errc::invalid_parameter);  // used up
  kept.clear();
  EXPECT_TRUE(answers().empty());
}

TEST_F(CppRequestTest, AMovedFromRequestHoldsNothing) {
  create_connected();
  bool checked = false;
  ASSERT_FALSE(resource.set_request_handler([&](Request r) {
    Request other = std::move(r);
    EXPECT_FALSE(r);  // NOLINT: a moved-from Request is defined to be empty
    EXPECT_TRUE(r.answered());
    EXPECT_EQ(r.respond(with_int("v", 1), true), errc::invalid_parameter);
    EXPECT_FALSE(r.body());
    // The right to answer moved along with the request, so `other` still can. reject() sends its
    // text as the "error" member of the payload.
    EXPECT_FALSE(other.reject("because"));
    checked = true;
  }));
  ASSERT_TRUE(request(1, "/x", 0, "{}"));
  // Shows that the expectations inside the handler were reached; a handler that did not run would
  // otherwise pass them silently.
  EXPECT_TRUE(checked);
  ASSERT_EQ(answers().size(), 1u);
  EXPECT_EQ(answers()[0].payload, "{\n\t\"error\":\t\"because\"\n}");
}

}  // namespace
}  // namespace orvane_test
