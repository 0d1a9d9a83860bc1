// The reconnect policy of the C++ Resource: its backoff, a service missing at
// start, a service stopped and started again (handlers registered again,
// requests delivered after the restart), refusals retried, the attempt limit,
// and releasing the Resource from inside the reconnect's own events.
#include <string>
#include <tuple>
#include <vector>

#include "cpp_fixture.hh"

namespace orvane_test {
namespace {

using orvane::ConnectionEvent;
using orvane::errc;
using orvane::ReconnectPolicy;
using std::chrono::milliseconds;

TEST(CppReconnectDelay, GrowsByTheMultiplierUpToTheCapAndJitterOnlyShortens) {
  ReconnectPolicy p;
  p.initial_delay = milliseconds(100);
  p.max_delay = milliseconds(1000);
  p.multiplier = 2.0;
  p.jitter = 0.5;
  struct Case {
    unsigned attempt;
    double random;
    long long expected_ms;
  };
  const Case cases[] = {
      {1, 0.0, 100},  {2, 0.0, 200},   {3, 0.0, 400},  {4, 0.0, 800}, {5, 0.0, 1000},
      {60, 0.0, 1000}, {1, 0.5, 75},   {4, 0.999, 400}, {5, 1.0, 500},
      {4000000000u, 0.0, 1000},  // no overflow however many attempts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "attempt " << c.attempt << " random " << c.random);
    EXPECT_EQ(orvane::reconnect_delay(p, c.attempt, c.random).count(), c.expected_ms);
  }
  p.jitter = 7.0;  // clamped to 1: never below zero
  EXPECT_EQ(orvane::reconnect_delay(p, 1, 0.9).count(), 10);
  p.initial_delay = milliseconds(5000);  // above the cap
  p.jitter = 0;
  EXPECT_EQ(orvane::reconnect_delay(p, 1, 0.3).count(), 1000);
}

// `gap` is where the client looks while no service runs: an empty runtime
// directory with the service's package installed. `service` listens in a
// directory of its own; resetting it stops the service, making a new one
// starts it again.
class CppReconnectTest : public CppResourceTest {
 protected:
  CppReconnectTest() {
    service.reset();
    gap = std::make_unique<FakeService>(false);
  }
  ~CppReconnectTest() override {
    resource.reset();
    service.reset();  // environments put back in the order they were set
    gap.reset();
  }

  void start_service() { service = std::make_unique<FakeService>(); }

  static orvane::ResourceOptions fast(std::optional<unsigned> max_attempts = std::nullopt) {
    ReconnectPolicy p;
    p.initial_delay = milliseconds(5);
    p.max_delay = milliseconds(40);
    p.jitter = 0;
    p.max_attempts = max_attempts;
    orvane::ResourceOptions o;
    o.reconnect = p;
    return o;
  }

  // Every retrying event waited as the policy says for its attempt, and the
  // attempts between two connections count 1, 2, 3, ...
  void expect_backoff_followed(const orvane::ResourceOptions& o) const {
    unsigned expected = 1;
    for (const ConnectionEvent& e : events) {
      if (e.state == ConnectionState::connected) expected = 1;
      if (e.state != ConnectionState::retrying) continue;
      EXPECT_EQ(e.attempt, expected);
      EXPECT_EQ(e.retry_in, orvane::reconnect_delay(*o.reconnect, e.attempt, 0.0));
      ++expected;
    }
  }

  std::unique_ptr<FakeService> gap;
};

TEST_F(CppReconnectTest, AServiceMissingAtStartIsWaitedFor) {
  auto r = create(fast());
  ASSERT_TRUE(r) << r.error().message();
  resource = std::move(*r);
  int requests = 0;
  ASSERT_FALSE(resource.set_request_handler([&](const orvane::Request& req) {
    ++requests;
    EXPECT_FALSE(req.respond(*orvane::Payload::create(), true));
  }));
  ASSERT_TRUE(wait_for(ConnectionState::connecting, 3));  // a few attempts failed
  EXPECT_EQ(events.at(1).state, ConnectionState::retrying);
  EXPECT_EQ(events.at(1).error, errc::service_unavailable);

  start_service();
  ASSERT_TRUE(wait_for(ConnectionState::connected));
  EXPECT_EQ(service->requests(ovwire::kSetRequestCb).size(), 1u);
  ASSERT_TRUE(request(5, "/x", 0, "{}"));
  EXPECT_EQ(requests, 1);
  expect_backoff_followed(fast());
}

TEST_F(CppReconnectTest, AfterARestartHandlersAreRegisteredAgainAndRequestsDelivered) {
  start_service();
  create_connected(fast());
  std::vector<int> served;
  std::vector<bool> registration;
  ASSERT_FALSE(resource.set_request_handler([&](const orvane::Request& req) {
    served.push_back(req.id());
    EXPECT_FALSE(req.respond(*orvane::Payload::create(), true));
  }));
  ASSERT_FALSE(resource.set_registration_handler([&](bool r) { registration.push_back(r); }));
  ASSERT_TRUE(request(1, "/x", 0, "{}"));
  service->send_reg_status_event(service->last_reg_status_delegate(), true);
  ASSERT_TRUE(run_default_loop_until([&] { return registration.size() == 1; }));

  // Stopped, and for a while not even installed (as during an update).
  service.reset();
  gap->set_package_installed(false);
  ASSERT_TRUE(wait_for(ConnectionState::disconnected));
  ASSERT_TRUE(wait_for(ConnectionState::connecting, 4));
  EXPECT_FALSE(resource.connected());
  EXPECT_EQ(resource.notify("/x", *orvane::Payload::create()), errc::operation_failed);
  gap->set_package_installed(true);
  start_service();
  ASSERT_TRUE(wait_for(ConnectionState::connected, 2));

  EXPECT_EQ(service->requests(ovwire::kSetRequestCb).size(), 1u);
  EXPECT_EQ(service->requests(ovwire::kSetCloudRegStatusCb).size(), 1u);
  // `connected` carries the attempt that succeeded: the last `connecting`'s.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back().state, ConnectionState::connected);
  EXPECT_EQ(events[events.size() - 2].state, ConnectionState::connecting);
  EXPECT_GE(events.back().attempt, 4u);
  EXPECT_EQ(events.back().attempt, events[events.size() - 2].attempt);
  ASSERT_TRUE(request(2, "/x", 0, "{}"));
  // The same status as before the restart is heard again: the new
  // registration starts with no status known.
  service->send_reg_status_event(service->last_reg_status_delegate(), true);
  ASSERT_TRUE(run_default_loop_until([&] { return registration.size() == 2; }));
  EXPECT_EQ(served, (std::vector<int>{1, 2}));

  bool not_installed_retried = false;
  for (const ConnectionEvent& e : events)
    not_installed_retried |= e.state == ConnectionState::retrying && e.error == errc::not_supported;
  EXPECT_TRUE(not_installed_retried);
  expect_backoff_followed(fast());
}

TEST_F(CppReconnectTest, GivesUpAfterTheLastAttempt) {
  auto r = create(fast(2));
  ASSERT_TRUE(r);
  resource = std::move(*r);
  ASSERT_TRUE(wait_for(ConnectionState::gave_up));
  run_default_loop_for(60);  // nothing is scheduled any more
  using S = ConnectionState;
  EXPECT_EQ(states(), (std::vector<S>{S::connecting, S::retrying, S::connecting, S::retrying,
                                      S::connecting, S::gave_up}));
  EXPECT_EQ(events.back().attempt, 2u);
  EXPECT_EQ(events.back().error, errc::service_unavailable);
}

TEST_F(CppReconnectTest, AServiceThatIsNotInstalledAtStartFailsCreateWithAFinalEvent) {
  gap->set_package_installed(false);
  EXPECT_EQ(create(fast()).error(), errc::not_supported);
  EXPECT_EQ(states(), (std::vector<ConnectionState>{ConnectionState::connecting,
                                                    ConnectionState::gave_up}));
  EXPECT_EQ(events.back().error, errc::not_supported);
  // Nothing is left behind: the next create() may run.
  gap->set_package_installed(true);
  auto again = create(fast());
  EXPECT_TRUE(again) << again.error().message();
}

// After a registration refused on reconnection, a new handler has to ask
// the service; whether the service refuses it too or the connection goes
// away meanwhile, the earlier handler is what the next connection registers.
class CppRegistrationLostTest : public CppReconnectTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CppRegistrationLostTest, TheEarlierHandlerIsRegisteredOnTheNextConnection) {
  const bool hang_up = GetParam();
  start_service();
  create_connected(fast());
  std::string which;
  ASSERT_FALSE(resource.set_request_handler([&](const orvane::Request&) { which = "first"; }));
  service.reset();
  ASSERT_TRUE(wait_for(ConnectionState::retrying));
  start_service();
  service->set_result(ovwire::kSetRequestCb, -13);
  ASSERT_TRUE(wait_for(ConnectionState::connected, 2));
  EXPECT_EQ(events.back().error, errc::permission_denied);  // told with the connection

  // Nothing is registered now, so a new handler asks the service.
  if (hang_up) {
    service->set_result(ovwire::kSetRequestCb, 0);
    service->set_answer(FakeService::Answer::kHangUp);
  }
  EXPECT_EQ(resource.set_request_handler([&](const orvane::Request&) { which = "second"; }),
            hang_up ? errc::operation_failed : errc::permission_denied);
  service->set_answer(FakeService::Answer::kNormal);
  service->set_result(ovwire::kSetRequestCb, 0);

  // The next connection registers the earlier handler.
  if (!hang_up) service.reset();
  ASSERT_TRUE(wait_for(ConnectionState::retrying, count(ConnectionState::retrying) + 1));
  if (!hang_up) start_service();
  ASSERT_TRUE(wait_for(ConnectionState::connected, 3));
  EXPECT_FALSE(events.back().error);
  ASSERT_TRUE(request(1, "/x", 0, "{}"));
  EXPECT_EQ(which, "first");
}

INSTANTIATE_TEST_SUITE_P(RefusedOrHungUp, CppRegistrationLostTest, ::testing::Bool());

// A refusal, and update-ready mode, are retried until the service takes the
// connection.
class CppRefusalTest : public CppReconnectTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CppRefusalTest, ARefusedConnectionIsRetriedLater) {
  const bool update_ready = GetParam();
  start_service();
  if (update_ready)
    service->set_update_ready(true);
  else
    service->set_reject(true);
  auto r = create(fast());
  ASSERT_TRUE(r);
  resource = std::move(*r);
  ASSERT_FALSE(resource.set_request_handler([](const orvane::Request&) {}));
  ASSERT_TRUE(wait_for(ConnectionState::rejected, 2));
  EXPECT_TRUE(service->requests(ovwire::kSetRequestCb).empty());

  service->set_update_ready(false);
  service->set_reject(false);
  ASSERT_TRUE(wait_for(ConnectionState::connected));
  EXPECT_EQ(service->requests(ovwire::kSetRequestCb).size(), 1u);
  EXPECT_EQ(events.at(1).state, ConnectionState::rejected);
  EXPECT_EQ(events.at(2).state, ConnectionState::retrying);
  expect_backoff_followed(fast());
}

INSTANTIATE_TEST_SUITE_P(UpdateReadyOrRefused, CppRefusalTest, ::testing::Bool());

// Releasing the Resource from inside the events of a reconnection: nothing
// runs afterwards (a pending attempt would touch freed memory, which
// AddressSanitizer reports).
class CppReleaseDuringReconnectTest
    : public CppReconnectTest,
      public ::testing::WithParamInterface<std::tuple<ConnectionState, unsigned>> {};

TEST_P(CppReleaseDuringReconnectTest, ReleasingFromInsideAReconnectEventStopsEverything) {
  const auto [state, attempt] = GetParam();
  start_service();
  bool released = false;
  on_event = [&, state = state, attempt = attempt](const ConnectionEvent& e) {
    if (e.state == state && e.attempt == attempt && !released) {
      released = true;
      resource.reset();
    }
  };
  create_connected(fast());
  service.reset();
  ASSERT_TRUE(run_default_loop_until([&] { return released; }));
  const std::size_t seen = events.size();
  run_default_loop_for(80);
  EXPECT_EQ(events.size(), seen);
  EXPECT_EQ(events.back().state, state);
}

INSTANTIATE_TEST_SUITE_P(
    Events, CppReleaseDuringReconnectTest,
    ::testing::Values(std::make_tuple(ConnectionState::disconnected, 0u),
                      std::make_tuple(ConnectionState::retrying, 1u),
                      std::make_tuple(ConnectionState::connecting, 1u),
                      std::make_tuple(ConnectionState::retrying, 2u)));

}  // namespace
}  // namespace orvane_test
