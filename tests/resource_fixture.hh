// What the resource client's tests share: a fake thing service, handles that
// record their connection statuses, and checks of exact client-layer lines.
#ifndef ORVANE_TEST_RESOURCE_FIXTURE_HH
#define ORVANE_TEST_RESOURCE_FIXTURE_HH

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_service.hh"
#include "log_capture.hh"
#include "orvane_resource.h"
#include "resource/internal.h"

namespace orvane_test {

// One client-layer line of the resource unit, written by func with text
// after the prefix ("> No user data\n" or ">>>>>>>> called").
inline bool is_client_line(const LogLine& line, int prio, const std::string& func,
                           const std::string& text) {
  const std::string head = "orvane_resource : " + func + "(";
  if (line.tag != "OV-RIVAVU-API" || line.prio != prio) return false;
  if (line.text.compare(0, head.size(), head) != 0) return false;
  const std::size_t close = line.text.find(") ", head.size());
  return close != std::string::npos && line.text.substr(close + 1) == " " + text;
}

inline int count_client_lines(const LogCapture& log, int prio, const std::string& func,
                              const std::string& text) {
  int n = 0;
  for (const LogLine& line : log.lines())
    if (is_client_line(line, prio, func, text)) ++n;
  return n;
}

inline bool has_error(const LogCapture& log, const std::string& func, const std::string& text) {
  return count_client_lines(log, 6, func, "> " + text) > 0;
}

inline bool has_info(const LogCapture& log, const std::string& func, const std::string& text) {
  return count_client_lines(log, 4, func, "> " + text) > 0;
}

inline int trace_count(const LogCapture& log, const std::string& func) {
  return count_client_lines(log, 3, func, ">>>>>>>> called");
}

// A resource handle whose connection statuses are recorded in order.
struct Client {
  orvane_resource_h handle = nullptr;
  std::vector<int> statuses;
  // Called from the status callback, after the status is recorded.
  std::function<void(Client&, int)> on_status;

  static void status_cb(orvane_resource_h h, int status, void* self) {
    auto* c = static_cast<Client*>(self);
    EXPECT_EQ(h, c->handle);
    c->statuses.push_back(status);
    if (c->on_status) c->on_status(*c, status);
  }

  int initialize() { return orvane_resource_initialize(&handle, status_cb, this); }

  // Initializes and waits for the first status.
  void connect() {
    ASSERT_EQ(initialize(), ORVANE_RESOURCE_ERROR_NONE);
    ASSERT_TRUE(run_default_loop_until([&] { return !statuses.empty(); }));
  }

  void deinitialize() {
    if (handle) {
      EXPECT_EQ(orvane_resource_deinitialize(handle), ORVANE_RESOURCE_ERROR_NONE);
    }
    handle = nullptr;
  }

  ~Client() { deinitialize(); }
};

// A connected client on a fresh fake service; the log is captured throughout.
class ConnectedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client.connect();
    ASSERT_EQ(client.statuses, std::vector<int>{ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED});
    service.clear_requests();
  }
  void TearDown() override { client.deinitialize(); }

 public:  // reached from the cases' lambdas
  LogCapture log;
  FakeService service;
  Client client;
};

}  // namespace orvane_test

#endif
