// The C++ Resource against the fake thing service: handlers that are
// capturing lambdas, answers, notifications, messages and URIs, exceptions
// kept out of the C library, and releasing the Resource from inside its own
// handlers.
#include <stdexcept>
#include <string>
#include <vector>

#include "cpp_fixture.hh"

namespace orvane_test {
namespace {

using orvane::errc;
using orvane::Payload;
using orvane::Request;

// Builds the {"brightness": n} payload used throughout these tests. The explicit move is needed
// because `p` wraps the Payload: returning *p alone would try to copy it.
Payload state(int brightness) {
  auto p = Payload::create();
  EXPECT_TRUE(p);
  EXPECT_FALSE(p->set_int("brightness", brightness));
  return std::move(*p);
}

TEST_F(CppResourceTest, ALambdaWithCapturedStateServesRequests) {
  create_connected();
  struct Light {
    int brightness = 50;
    std::vector<std::string> seen;
  } light;
  // The handler refers to a local while the Resource is a member of the fixture and outlives it,
  // so no request may be delivered once the test body has ended. The same holds for the other
  // handlers here that capture locals by reference.
  ASSERT_FALSE(resource.set_request_handler([&light](const Request& req) {
    light.seen.push_back(std::string(req.uri()) + "#" + std::to_string(req.type()));
    // get_int() gives an empty optional when the member is absent. Request 7 changes 50 to 80;
    // request 8 has the body {}, leaves 80 in place and is answered with it.
    if (auto b = req.body().get_int("brightness")) light.brightness = *b;
    EXPECT_FALSE(req.respond(state(light.brightness), true));
  }));
  ASSERT_TRUE(request(7, "/light/1", 1, R"({"brightness": 80})"));
  ASSERT_TRUE(request(8, "/light/1", 0, "{}"));

  EXPECT_EQ(light.seen, (std::vector<std::string>{"/light/1#1", "/light/1#0"}));
  auto answers = service->requests(ovwire::kSendResponse);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].req_id, 8);
  EXPECT_TRUE(answers[1].result);
  EXPECT_EQ(answers[1].uri, "/light/1");
  EXPECT_EQ(answers[1].payload, "{\n\t\"brightness\":\t80\n}");
}

TEST_F(CppResourceTest, ABodyThatIsNotJsonArrivesWithoutATree) {
  create_connected();
  std::error_code moved;
  ASSERT_FALSE(resource.set_request_handler([&](const Request& req) {
    // A body that cannot be parsed still reaches the handler, and reading from it gives no value
    // instead of failing.
    EXPECT_EQ(req.body().get_int("x"), std::nullopt);
    // Nothing can be moved into a body without a tree: the child stays the
    // caller's and is destroyed whole (no leak under AddressSanitizer).
    Payload child = state(1);
    orvane::PayloadRef body = req.body();
    // The move takes effect only on success. After the no_data failure `child` must still hold its
    // payload, which the next line checks.
    moved = body.set_object("child", std::move(child)).error();
    EXPECT_TRUE(child);
    EXPECT_FALSE(req.respond(state(0), false));
  }));
  ASSERT_TRUE(request(1, "/x", 1, "not json"));
  EXPECT_EQ(moved, errc::no_data);
  EXPECT_FALSE(service->requests(ovwire::kSendResponse)[0].result);
}

TEST_F(CppResourceTest, HandlersSetBeforeTheConnectionAreRegisteredWhenItComes) {
  auto r = create();
  ASSERT_TRUE(r);
  resource = std::move(*r);
  // create() returns before the connection is made, and the loop has not run since. Both handlers
  // are therefore stored on an unconnected Resource, and the service has received no registration
  // yet.
  ASSERT_FALSE(resource.connected());
  ASSERT_FALSE(resource.set_request_handler([](const Request&) {}));
  ASSERT_FALSE(resource.set_registration_handler([](bool) {}));
  EXPECT_TRUE(service->requests(ovwire::kSetRequestCb).empty());

  ASSERT_TRUE(wait_for(ConnectionState::connected));
  EXPECT_EQ(states(), (std::vector<ConnectionState>{ConnectionState::connecting,
                                                    ConnectionState::connected}));
  EXPECT_FALSE(events.back().error);
  // One registration each: connecting sends what was stored, and does not repeat it.
  EXPECT_EQ(service->requests(ovwire::kSetRequestCb).size(), 1u);
  EXPECT_EQ(service->requests(ovwire::kSetCloudRegStatusCb).size(), 1u);
}

TEST_F(CppResourceTest, AReplacedHandlerTakesOverWithoutAskingTheServiceAgain) {
  create_connected();
  std::string which;
  ASSERT_FALSE(resource.set_request_handler([&](const Request&) { which = "first"; }));
  ASSERT_FALSE(resource.set_registration_handler([&](bool) { which = "first status"; }));
  // A service that now refuses every registration cannot leave the
  // application deaf: the replacement needs no new registration.
  service->set_result(ovwire::kSetRequestCb, -13);
  service->set_result(ovwire::kSetCloudRegStatusCb, -13);
  ASSERT_FALSE(resource.set_request_handler([&](const Request&) { which = "second"; }));
  ASSERT_FALSE(resource.set_registration_handler([&](bool) { which = "second status"; }));
  // Still 1 after two set calls for each kind, so the replacements were made inside the Resource.
  // Had they gone to the service, the -13 set above would have come back as an error.
  EXPECT_EQ(service->requests(ovwire::kSetRequestCb).size(), 1u);
  EXPECT_EQ(service->requests(ovwire::kSetCloudRegStatusCb).size(), 1u);
  ASSERT_TRUE(request(1, "/x", 0, "{}"));
  EXPECT_EQ(which, "second");
  // Uses the delegate of the first and only registration, which must now lead to the second
  // handler.
  service->send_reg_status_event(service->last_reg_status_delegate(), true);
  ASSERT_TRUE(run_default_loop_until([&] { return which == "second status"; }));
}

TEST_F(CppResourceTest, ARefusedFirstRegistrationKeepsNothingAndReportsTheError) {
  create_connected();
  service->set_result(ovwire::kSetRequestCb, -13);
  service->set_result(ovwire::kSetCloudRegStatusCb, -13);
  bool ran = false;
  // With no earlier registration to build on, the call has to ask the service and passes its
  // refusal on. The handler must not be kept, or the next call would look like a replacement and
  // skip the registration.
  EXPECT_EQ(resource.set_request_handler([&](const Request&) { ran = true; }),
            errc::permission_denied);
  EXPECT_EQ(resource.set_registration_handler([&](bool) { ran = true; }),
            errc::permission_denied);
  // Allowed again: the next try registers.
  service->set_result(ovwire::kSetRequestCb, 0);
  ASSERT_FALSE(resource.set_request_handler([&](const Request&) { ran = true; }));
  ASSERT_TRUE(request(1, "/x", 0, "{}"));
  EXPECT_TRUE(ran);
  // The refused registration counts as well: one refused and one accepted make 2.
  EXPECT_EQ(service->requests(ovwire::kSetRequestCb).size(), 2u);
}

TEST_F(CppResourceTest, UnsettingAndSettingAgainAsksTheServiceAgain) {
  create_connected();
  ASSERT_FALSE(resource.set_request_handler([](const Request&) {}));
  ASSERT_FALSE(resource.unset_request_handler());
  EXPECT_EQ(service->requests(ovwire::kUnsetRequestCb).size(), 1u);
  ASSERT_FALSE(resource.set_request_handler([](const Request&) {}));
  // Unsetting gives the registration up, so the next handler needs a new one and the count goes
  // from 1 to 2. Replacing a handler without unsetting it first would leave the count at 1.
  EXPECT_EQ(service->requests(ovwire::kSetRequestCb).size(), 2u);
}

TEST_F(CppResourceTest, AMovedResourceKeepsItsConnectionAndHandlers) {
  create_connected();
  int served = 0;
  ASSERT_FALSE(resource.set_request_handler([&](const Request& req) {
    ++served;
    EXPECT_FALSE(req.respond(state(served), true));
  }));
  // The handler was registered through the old object, so what the C library calls back into must
  // not depend on that object's address. The request below is served while `resource` is empty.
  orvane::Resource moved = std::move(resource);
  EXPECT_FALSE(resource);
  EXPECT_TRUE(moved.connected());
  ASSERT_TRUE(request(1, "/x", 0, "{}"));
  EXPECT_EQ(served, 1);

  // Assigning over a Resource releases the one it held.
  moved = orvane::Resource();
  // The service notices the closed connection while the loop runs, so the count is waited for and
  // not read at once.
  ASSERT_TRUE(run_default_loop_until([&] { return service->connected_count() == 0; }));
  // A release by the application is not reported as `disconnected`; the last state heard remains
  // `connected`.
  EXPECT_EQ(states().back(), ConnectionState::connected);  // no handler runs after release
}

TEST_F(CppResourceTest, UnsettingAHandlerUnregistersItAndStopsItsCalls) {
  create_connected();
  int served = 0;
  ASSERT_FALSE(resource.set_request_handler([&](const Request&) { ++served; }));
  ASSERT_FALSE(resource.unset_request_handler());
  EXPECT_EQ(service->requests(ovwire::kUnsetRequestCb).size(), 1u);
  // Sent to the delegate of the registration just given up, as an event already on its way would
  // be. It has to be dropped without reaching the old handler.
  service->send_request_event(service->last_request_delegate(), 1, "/x", 0, "{}");
  run_default_loop_for(50);
  EXPECT_EQ(served, 0);
}

TEST_F(CppResourceTest, TheRegistrationHandlerHearsOnlyChanges) {
  create_connected();
  std::vector<bool> heard;
  ASSERT_FALSE(resource.set_registration_handler([&](bool registered) { heard.push_back(registered); }));
  for (bool status : {true, true, false, false, true})
    service->send_reg_status_event(service->last_reg_status_delegate(), status);
  // The statuses true, true, false, false, true are heard as true, false, true: the first counts
  // as a change because none was known before. If repeats got through, the first three heard would
  // be true, true, false and the comparison below would fail.
  ASSERT_TRUE(run_default_loop_until([&] { return heard.size() >= 3; }));
  EXPECT_EQ(heard, (std::vector<bool>{true, false, true}));

  ASSERT_FALSE(resource.unset_registration_handler());
  EXPECT_EQ(service->requests(ovwire::kUnsetCloudRegStatusCb).size(), 1u);
}

TEST_F(CppResourceTest, AMoveOnlyCallableIsAHandlerToo) {
  create_connected();
  auto counter = std::make_unique<int>(0);
  // The handler owns the int once the pointer has been moved into it, so this pointer is valid
  // only as long as that handler is kept.
  int* seen = counter.get();
  // A lambda that captures a unique_ptr cannot be copied, so std::function could not hold it. This
  // compiles only while the Resource stores its handlers by moving them.
  ASSERT_FALSE(resource.set_request_handler([c = std::move(counter)](const Request& req) {
    ++*c;
    EXPECT_FALSE(req.respond(state(*c), true));
  }));
  ASSERT_FALSE(resource.set_registration_handler([c = std::make_unique<bool>()](bool r) { *c = r; }));
  ASSERT_TRUE(request(1, "/x", 0, "{}"));
  EXPECT_EQ(*seen, 1);
}

TEST_F(CppResourceTest, AHandlerReplacedFromInsideItselfFinishesItsCall) {
  create_connected();
  // Captures that die with the first handler: a use after that would show
  // under AddressSanitizer.
  auto big = std::make_shared<std::vector<int>>(1000, 1);
  int sum = 0;
  ASSERT_FALSE(resource.set_request_handler([this, big, &sum](const Request& req) {
    // Replaces the handler that is running at this moment. The running one has to be kept alive
    // until it returns, because the lines after this still use `big`, `sum` and `req`.
    EXPECT_FALSE(resource.set_request_handler([](const Request& r) {
      EXPECT_FALSE(r.respond(state(2), true));
    }));
    for (int v : *big) sum += v;
    EXPECT_FALSE(req.respond(state(1), true));
  }));
  // Leaves the handler's capture as the last owner of the vector. With the test's own reference
  // still held, reading `big` after an early destruction would go unnoticed.
  big.reset();
  ASSERT_TRUE(request(1, "/x", 0, "{}"));
  ASSERT_TRUE(request(2, "/x", 0, "{}"));
  // 1000 elements of 1, added once. Had the first handler served the second request too, the sum
  // would be 2000.
  EXPECT_EQ(sum, 1000);
  EXPECT_EQ(service->requests(ovwire::kSendResponse).back().payload, "{\n\t\"brightness\":\t2\n}");
}

TEST_F(CppResourceTest, ThrowingHandlersAreCaughtAndTheLibraryStaysUsable) {
  std::vector<std::string> caught;
  orvane::ResourceOptions options;
  // Receives the name of the handler and the exception as a pointer. Rethrowing it is how its type
  // is recovered: a std::exception replaces the default text with its what(), while the thrown 42
  // leaves that text as it is.
  options.on_handler_exception = [&](const char* handler, std::exception_ptr error) {
    std::string what = "an exception that is not a std::exception";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    caught.push_back(std::string(handler) + ": " + what);
  };
  // Set before the connection is made, because the `connected` event it throws from is part of
  // making it. create_connected() has to succeed in spite of the throw.
  on_event = [](const orvane::ConnectionEvent& e) {
    if (e.state == ConnectionState::connected) throw std::runtime_error("state");
  };
  create_connected(std::move(options));

  int calls = 0;
  ASSERT_FALSE(resource.set_request_handler([&](const Request& req) {
    // Three calls, three outcomes: the first throws a std::exception, the second an int, and the
    // third answers normally to show that requests are still served.
    if (++calls == 1) throw std::runtime_error("request");
    if (calls == 2) throw 42;
    EXPECT_FALSE(req.respond(state(calls), true));
  }));
  ASSERT_FALSE(resource.set_registration_handler([](bool) { throw std::logic_error("registration"); }));
  for (int id = 1; id <= 2; ++id)
    service->send_request_event(service->last_request_delegate(), id, "/x", 0, "{}");
  service->send_reg_status_event(service->last_reg_status_delegate(), true);
  // Four reports are due: one from the connection event, two from the requests and one from the
  // registration status.
  ASSERT_TRUE(run_default_loop_until([&] { return caught.size() >= 4; }));
  ASSERT_TRUE(request(3, "/x", 0, "{}"));  // still served
  // The two that threw were answered false with an empty payload.
  const auto answers = service->requests(ovwire::kSendResponse);
  // Two automatic false answers and the real one to request 3. The loop below checks the first
  // two, whose ids are 1 and 2.
  ASSERT_EQ(answers.size(), 3U);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(answers[i].req_id, i + 1);
    EXPECT_FALSE(answers[i].result);
    EXPECT_EQ(answers[i].payload, "{\n}");
  }

  // Reports come in the order of the events: the connection first, then the requests as they were
  // sent, then the status.
  EXPECT_EQ(caught, (std::vector<std::string>{
                        "connection state handler: state",
                        "request handler: request",
                        "request handler: an exception that is not a std::exception",
                        "registration handler: registration",
                    }));
  EXPECT_TRUE(resource.connected());
}

TEST_F(CppResourceTest, WithoutAReporterAThrowingHandlerWritesOneLineToStderr) {
  create_connected();
  bool ran = false;
  ASSERT_FALSE(resource.set_request_handler([&](const Request&) {
    ran = true;
    throw std::runtime_error("boom");
  }));
  testing::internal::CaptureStderr();
  service->send_request_event(service->last_request_delegate(), 1, "/x", 0, "{}");
  bool delivered = run_default_loop_until([&] { return ran; });
  // The capture is ended before the assertion below, which returns from the test when it fails and
  // would leave stderr captured for the tests that follow.
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(delivered);
  // Searched for and not compared whole, so other output on stderr does not matter. The newline is
  // part of the text, which pins the end of the line.
  EXPECT_NE(err.find("orvane-resource: the request handler threw: boom\n"), std::string::npos) << err;
}

// Where the Resource is released from inside one of its own handlers.
enum class Inside { kStateConnected, kRequest, kRegistration };

// The parameter pairs the handler to release from with the way of doing it: true destroys a
// moved-out Resource, false calls reset().
class CppReleaseInsideTest : public CppResourceTest,
                             public ::testing::WithParamInterface<std::tuple<Inside, bool>> {};

TEST_P(CppReleaseInsideTest, ReleasingTheResourceFromInsideAHandlerIsSafe) {
  const auto [where, destroy] = GetParam();
  bool released = false;
  // Either reset() or destroying a Resource moved out of the fixture.
  auto release = [this, &released, destroy = destroy] {
    if (destroy) {
      // Destroyed at the end of this block, so the whole release takes place while the handler
      // that asked for it is still on the stack.
      orvane::Resource dying = std::move(resource);
    } else {
      resource.reset();
    }
    released = true;
  };
  if (where == Inside::kStateConnected) {
    // Installed before create(), so that it is in place when the connection comes. In the other
    // cases on_event is left unset and the release waits for a request or a status.
    on_event = [&](const orvane::ConnectionEvent& e) {
      if (e.state == ConnectionState::connected) release();
    };
  }
  auto r = create();
  ASSERT_TRUE(r);
  resource = std::move(*r);
  // Set before the loop runs again, while the Resource is certain to exist: in the kStateConnected
  // case it is gone as soon as the connection is reported.
  ASSERT_FALSE(resource.set_request_handler([&](const Request&) {
    if (where == Inside::kRequest) release();
  }));
  ASSERT_FALSE(resource.set_registration_handler([&](bool) {
    if (where == Inside::kRegistration) release();
  }));
  if (where != Inside::kStateConnected) {
    // The handlers are registered with the service when the connection comes, and the events below
    // need the delegates of those registrations.
    ASSERT_TRUE(wait_for(ConnectionState::connected));
    if (where == Inside::kRequest)
      service->send_request_event(service->last_request_delegate(), 1, "/x", 0, "{}");
    else
      service->send_reg_status_event(service->last_reg_status_delegate(), true);
  }
  ASSERT_TRUE(run_default_loop_until([&] { return released; }));
  EXPECT_FALSE(resource);
  // The connection is gone and nothing more is reported.
  ASSERT_TRUE(run_default_loop_until([&] { return service->connected_count() == 0; }));
  // Counted after the service has seen the connection go, so a late `disconnected` or any other
  // event would raise the number during the run that follows.
  const std::size_t seen = events.size();
  run_default_loop_for(50);
  EXPECT_EQ(events.size(), seen);
}

// Three places to release from and two ways to do it give six runs.
INSTANTIATE_TEST_SUITE_P(Handlers, CppReleaseInsideTest,
                         ::testing::Combine(::testing::Values(Inside::kStateConnected,
                                                              Inside::kRequest,
                                                              Inside::kRegistration),
                                            ::testing::Bool()));

TEST_F(CppResourceTest, NotificationsAndMessagesReachTheService) {
  create_connected();
  ASSERT_FALSE(resource.notify("/light/1", state(3)));

  auto push = orvane::PushMessage::create();
  ASSERT_TRUE(push);
  Payload body = state(95);
  // `body` is set here and used again for the second message, so a setter must leave the caller's
  // payload usable.
  push->uri("/light/1").type(1).code("high").payload(body);
  ASSERT_FALSE(push->error());
  ASSERT_FALSE(resource.send(*push));

  auto note = orvane::NotificationMessage::create();
  ASSERT_TRUE(note);
  // The name does not become a member of the message: it is added inside the payload as
  // "noti_name_payload", next to "brightness". The push message above carries no such member.
  note->type(0).uri("/light/1").payload("switch", body);
  ASSERT_FALSE(resource.send(*note));

  ASSERT_EQ(service->requests(ovwire::kSendNotify).size(), 1u);
  EXPECT_EQ(service->requests(ovwire::kSendNotify)[0].payload, "{\n\t\"brightness\":\t3\n}");
  ASSERT_EQ(service->requests(ovwire::kSendPushMsg).size(), 1u);
  // Members appear in the order the setters were called, which is why noti_uri comes first here
  // and noti_type comes first in the notification below.
  EXPECT_EQ(service->requests(ovwire::kSendPushMsg)[0].message,
            "{\n\t\"noti_uri\":\t\"/light/1\",\n\t\"noti_type\":\t1,\n\t\"noti_code\":\t\"high\","
            "\n\t\"noti_payload\":\t{\n\t\t\"brightness\":\t95\n\t}\n}");
  ASSERT_EQ(service->requests(ovwire::kSendNotificationMsg).size(), 1u);
  EXPECT_EQ(service->requests(ovwire::kSendNotificationMsg)[0].message,
            "{\n\t\"noti_type\":\t0,\n\t\"noti_uri\":\t\"/light/1\",\n\t\"noti_payload\":\t{\n\t\t"
            "\"brightness\":\t95,\n\t\t\"noti_name_payload\":\t\"switch\"\n\t}\n}");
}

TEST_F(CppResourceTest, AMessageWhoseSetterFailedIsNotSent) {
  create_connected();
  auto push = orvane::PushMessage::create();
  ASSERT_TRUE(push);
  // The chain goes on after a failure, so one check at the end covers all three setters. The null
  // URI is the failure that error() keeps.
  push->uri(static_cast<const char*>(nullptr)).type(2).payload(orvane::PayloadRef());
  EXPECT_EQ(push->error(), errc::invalid_parameter);  // the first failure is kept
  // send() returns the stored error without contacting the service, so no half-built message goes
  // out.
  EXPECT_EQ(resource.send(*push), errc::invalid_parameter);
  EXPECT_TRUE(service->requests(ovwire::kSendPushMsg).empty());

  // The other source of failure: this message has no setter error, so it is sent, and the
  // service's refusal comes back as permission_denied.
  service->set_result(ovwire::kSendNotificationMsg, -13);
  auto note = orvane::NotificationMessage::create();
  ASSERT_TRUE(note);
  EXPECT_EQ(resource.send(*note), errc::permission_denied);
}

TEST_F(CppResourceTest, UrisComeBackAsStrings) {
  create_connected();
  service->set_uris({"/a", "/b/c"});
  auto uris = resource.get_uris();
  ASSERT_TRUE(uris) << uris.error().message();
  EXPECT_EQ(*uris, (std::vector<std::string>{"/a", "/b/c"}));

  // An empty list is a success with an empty vector, to be told apart from the refusal below,
  // which gives an error and no list.
  service->set_uris({});
  uris = resource.get_uris();
  ASSERT_TRUE(uris);
  EXPECT_TRUE(uris->empty());

  service->set_result(ovwire::kGetUris, -13);
  EXPECT_EQ(resource.get_uris().error(), errc::permission_denied);
}

TEST_F(CppResourceTest, WithoutAPolicyAMissingServiceFailsCreate) {
  service.reset();  // first, so that the environments are put back in order
  // A service that is installed but not listening gives service_unavailable. Once the package is
  // marked as not installed, the same call gives not_supported.
  service = std::make_unique<FakeService>(false);
  EXPECT_EQ(create().error(), errc::service_unavailable);
  service->set_package_installed(false);
  EXPECT_EQ(create().error(), errc::not_supported);
  // Each failure ends its `connecting` with `gave_up`, carrying the error.
  using S = ConnectionState;
  // Neither failure shows a `retrying` between its two states: without a policy the first failure
  // is final, and create() returns it directly.
  EXPECT_EQ(states(), (std::vector<S>{S::connecting, S::gave_up, S::connecting, S::gave_up}));
  EXPECT_EQ(events[1].error, errc::service_unavailable);
  EXPECT_EQ(events[3].error, errc::not_supported);
}

TEST_F(CppResourceTest, AnEmptyResourceRefusesEverything) {
  orvane::Resource none;
  // A valid payload, so the refusals below come from the empty Resource and not from the argument.
  Payload p = state(1);
  EXPECT_EQ(none.notify("/x", p), errc::invalid_parameter);
  EXPECT_EQ(none.send_response(1, "/x", p, true), errc::invalid_parameter);
  EXPECT_EQ(none.set_request_handler([](const Request&) {}), errc::invalid_parameter);
  EXPECT_EQ(none.get_uris().error(), errc::invalid_parameter);
  EXPECT_FALSE(none.connected());
  EXPECT_EQ(none.c_handle(), nullptr);
}

TEST_F(CppResourceTest, WithoutAPolicyALostConnectionStaysLost) {
  create_connected();
  // Drops the connection but leaves the service running, so an attempt to connect again could
  // succeed. The run of the loop below gives such an attempt time to show up as a further state.
  service->close_clients();
  ASSERT_TRUE(wait_for(ConnectionState::disconnected));
  run_default_loop_for(100);
  EXPECT_EQ(states(), (std::vector<ConnectionState>{ConnectionState::connecting,
                                                    ConnectionState::connected,
                                                    ConnectionState::disconnected}));
  // A Resource that has lost its connection reports operation_failed, while an empty one reports
  // invalid_parameter: the object is still there, and only the connection is missing.
  EXPECT_EQ(resource.notify("/x", state(1)), errc::operation_failed);
  EXPECT_NE(resource.c_handle(), nullptr);  // kept, as the C library keeps it
}

}  // namespace
}  // namespace orvane_test
