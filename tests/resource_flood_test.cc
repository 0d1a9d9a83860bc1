// A flood of request events shares the main loop: the application's own
// timer and signal source keep running while it lasts, and events sent just
// before the service hangs up still arrive before DISCONNECTED.
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orvane_config.h"
#include "resource_fixture.hh"

namespace orvane_test {
namespace {

constexpr int kDisconnected = ORVANE_RESOURCE_CONNECTION_STATUS_DISCONNECTED;

constexpr char kBody[] = "{\"power\":\"on\"}";

struct Flood {
  Client client;
  std::atomic<int> delivered{0};

  static void on_request(orvane_resource_h, int, const char*, int, orvane_payload_h, void* self) {
    g_usleep(20);  // an application that does a little work per request
    ++static_cast<Flood*>(self)->delivered;
  }

  void connect(FakeService& service) {
    client.connect();
    ASSERT_EQ(orvane_resource_set_request_cb(client.handle, on_request, this),
              ORVANE_RESOURCE_ERROR_NONE);
    ASSERT_NE(service.last_request_delegate().id, 0);
  }
};

// A timer due at every turn of the loop, at the default priority: each tick
// notes how many events had been delivered by then.
struct Ticks {
  const Flood* flood;
  std::vector<int> delivered;

  static gboolean on_tick(gpointer self) {
    auto* t = static_cast<Ticks*>(self);
    t->delivered.push_back(t->flood->delivered.load());
    return G_SOURCE_CONTINUE;
  }

  // The most events delivered between two ticks, or after the last one.
  int most_between(int total) const {
    int most = 0, before = 0;
    for (int d : delivered) most = std::max(most, d - std::exchange(before, d));
    return std::max(most, total - before);
  }
};

// Fairness is judged by counts: the loop's other sources run between any two
// batches, and the signal is served while the flood still waits. The waits
// are backstops only, in seconds, for a loaded machine.
TEST(ResourceFlood, TimerAndSignalKeepRunningUnderAFlood) {
  constexpr int kEvents = 20000;
  FakeService service;
  Flood flood;
  flood.connect(service);
  const std::string frames =
      request_event_frames(service.last_request_delegate(), kEvents, "/light", kBody);

  Ticks ticks{&flood, {}};
  guint timer = g_timeout_add(0, &Ticks::on_tick, &ticks);
  struct Signal {
    std::atomic<int> delivered_then{-1};
    Flood* flood;
  } sig{{-1}, &flood};
  guint signal_source = g_unix_signal_add(
      SIGUSR1,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Signal*>(data);
        s->delivered_then = s->flood->delivered.load();
        return G_SOURCE_CONTINUE;
      },
      &sig);

  std::thread sender([&] { service.send_raw_callback(frames); });
  ASSERT_TRUE(run_default_loop_until([&] { return flood.delivered > 1000; }, 30000));
  kill(getpid(), SIGUSR1);
  ASSERT_TRUE(run_default_loop_until([&] { return sig.delivered_then >= 0; }, 30000));
  ASSERT_TRUE(run_default_loop_until([&] { return flood.delivered == kEvents; }, 60000));
  sender.join();
  g_source_remove(timer);
  g_source_remove(signal_source);

  EXPECT_LT(sig.delivered_then.load(), kEvents) << "the signal waited for the whole flood";
  EXPECT_LE(ticks.most_between(kEvents), 2 * ORVANE_EVENT_BATCH) << "the timer waited for the flood";
}

// More events than one batch, then the hang-up: every one is delivered, and
// only then is the application told DISCONNECTED.
TEST(ResourceFlood, EventsBeforeAHangUpArriveBeforeTheDisconnect) {
  constexpr int kEvents = 500;
  FakeService service;
  Flood flood;
  flood.connect(service);
  int delivered_at_disconnect = -1;
  flood.client.on_status = [&](Client&, int status) {
    if (status == kDisconnected) delivered_at_disconnect = flood.delivered;
  };
  service.send_raw_callback(
      request_event_frames(service.last_request_delegate(), kEvents, "/light", kBody));
  service.close_clients();
  ASSERT_TRUE(run_default_loop_until([&] { return delivered_at_disconnect >= 0; }));
  EXPECT_EQ(delivered_at_disconnect, kEvents);
}

}  // namespace
}  // namespace orvane_test
