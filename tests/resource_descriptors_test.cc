// Connections leave no descriptor behind: every way a connection can end
// closes what it opened, in the application and in the service alike (both
// run in this process, so /proc/self/fd counts both).
#include <dirent.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake_service.hh"
#include "orvane_resource.h"
#include "resource_fixture.hh"

namespace {

using orvane_test::Client;
using orvane_test::FakeService;
using orvane_test::run_default_loop_for;
using orvane_test::run_default_loop_until;

int open_descriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int n = 0;
  while (readdir(dir)) ++n;
  closedir(dir);
  return n;
}

// Runs one connection's life, then waits until the service has let go of it.
void settle(FakeService& service) {
  ASSERT_TRUE(run_default_loop_until([&] { return service.connected_count() == 0; }));
  run_default_loop_for(20);
}

struct Scenario {
  const char* name;
  std::function<void(FakeService&)> run;
};

void connect_and_deinitialize(FakeService&) {
  Client c;
  c.connect();
  ASSERT_EQ(c.statuses.back(), ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED);
  ASSERT_EQ(orvane_resource_set_request_cb(
                c.handle, [](orvane_resource_h, int, const char*, int, orvane_payload_h, void*) {},
                nullptr),
            ORVANE_RESOURCE_ERROR_NONE);
}

void update_ready_teardown(FakeService& service) {
  service.set_update_ready(true);
  Client c;
  c.connect();
  ASSERT_EQ(c.statuses.back(), ORVANE_RESOURCE_CONNECTION_STATUS_REJECTED);
  run_default_loop_for(20);  // the idle teardown
  service.set_update_ready(false);
}

void rejected(FakeService& service) {
  service.set_reject(true);
  Client c;
  c.connect();
  ASSERT_EQ(c.statuses.back(), ORVANE_RESOURCE_CONNECTION_STATUS_REJECTED);
  service.set_reject(false);
}

void service_hangs_up(FakeService& service) {
  Client c;
  c.connect();
  service.close_clients();
  ASSERT_TRUE(run_default_loop_until([&] { return c.statuses.size() == 2; }));
  ASSERT_EQ(c.statuses.back(), ORVANE_RESOURCE_CONNECTION_STATUS_DISCONNECTED);
}

void deinitialize_before_connected(FakeService&) {
  Client c;
  ASSERT_EQ(c.initialize(), ORVANE_RESOURCE_ERROR_NONE);
}

TEST(ResourceDescriptors, EveryEndOfAConnectionClosesWhatItOpened) {
  FakeService service;
  const Scenario scenarios[] = {
      {"connect, register and deinitialize", connect_and_deinitialize},
      {"update-ready teardown", update_ready_teardown},
      {"rejected by the service", rejected},
      {"service hangs up", service_hangs_up},
      {"deinitialize before the connected event", deinitialize_before_connected},
  };
  // One warm-up round opens what stays open for the process (GLib's wakeup
  // descriptors and the like).
  for (const Scenario& s : scenarios) {
    s.run(service);
    settle(service);
  }
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    const int before = open_descriptors();
    for (int i = 0; i < 5; ++i) {
      s.run(service);
      settle(service);
    }
    EXPECT_EQ(open_descriptors(), before);
  }
}

TEST(ResourceDescriptors, AFailedConnectOpensNothing) {
  FakeService nobody(false);
  const int before = open_descriptors();
  for (int i = 0; i < 5; ++i) {
    orvane_resource_h handle = nullptr;
    EXPECT_NE(orvane_resource_initialize(&handle, nullptr, nullptr), ORVANE_RESOURCE_ERROR_NONE);
    EXPECT_EQ(handle, nullptr);
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
