// What the C++ binding's suites share: a fake thing service, a Resource made
// against it, and the connection events it reported, in order.
#ifndef ORVANE_TEST_CPP_FIXTURE_HH
#define ORVANE_TEST_CPP_FIXTURE_HH

#include <gtest/gtest.h>

#include <orvane/resource.hpp>

#include <memory>
#include <string>
#include <vector>

#include "fake_service.hh"

namespace orvane_test {

using orvane::ConnectionState;

class CppResourceTest : public ::testing::Test {
 protected:
  // A Resource whose state handler records every event (and then runs
  // `on_event`, when set).
  orvane::Result<orvane::Resource> create(orvane::ResourceOptions options = {}) {
    return orvane::Resource::create(
        [this](const orvane::ConnectionEvent& e) {
          events.push_back(e);
          if (on_event) on_event(e);
        },
        std::move(options));
  }

  void create_connected(orvane::ResourceOptions options = {}) {
    auto r = create(std::move(options));
    ASSERT_TRUE(r) << r.error().message();
    resource = std::move(*r);
    ASSERT_TRUE(wait_for(ConnectionState::connected));
  }

  // Runs the main loop until the n-th event in `state` since the start.
  bool wait_for(ConnectionState state, int n = 1, int timeout_ms = 5000) {
    return run_default_loop_until([&] { return count(state) >= n; }, timeout_ms);
  }

  int count(ConnectionState state) const {
    int n = 0;
    for (const auto& e : events) n += e.state == state;
    return n;
  }

  std::vector<ConnectionState> states() const {
    std::vector<ConnectionState> out;
    for (const auto& e : events) out.push_back(e.state);
    return out;
  }

  // Sends a request event to the registered request delegate and runs the
  // loop until the application has answered it.
  bool request(int req_id, const std::string& uri, int type, const std::string& body) {
    const std::size_t answers = service->requests(ovwire::kSendResponse).size();
    service->send_request_event(service->last_request_delegate(), req_id, uri, type, body);
    return run_default_loop_until(
        [&] { return service->requests(ovwire::kSendResponse).size() > answers; });
  }

  std::unique_ptr<FakeService> service = std::make_unique<FakeService>();
  std::vector<orvane::ConnectionEvent> events;
  std::function<void(const orvane::ConnectionEvent&)> on_event;
  orvane::Resource resource;
};

}  // namespace orvane_test

#endif  // ORVANE_TEST_CPP_FIXTURE_HH
