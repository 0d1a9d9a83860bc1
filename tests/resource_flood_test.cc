// A flood of request events shares the main loop: the application's own
// timer and signal source keep running while it lasts, and events sent just
// before the service hangs up still arrive before DISCONNECTED.
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "resource_fixture.hh"

namespace orvane_test {
namespace {

constexpr int kDisconnected = ORVANE_RESOURCE_CONNECTION_STATUS_DISCONNECTED;

using Clock = std::chrono::steady_clock;

constexpr char kBody[] = "{\"power\":\"on\"}";

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}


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

struct Ticks {
  long long last = 0;
  long long longest_gap = 0;
  int count = 0;
};

gboolean on_tick(gpointer data) {
  auto* t = static_cast<Ticks*>(data);
  long long now = now_ms();
  if (t->last != 0 && now - t->last > t->longest_gap) t->longest_gap = now - t->last;
  t->last = now;
  ++t->count;
  return G_SOURCE_CONTINUE;
}

TEST(ResourceFlood, TimerAndSignalKeepRunningUnderAFlood) {
  constexpr int kEvents = 20000;
  FakeService service;
  Flood flood;
  flood.connect(service);
  const std::string frames =
      request_event_frames(service.last_request_delegate(), kEvents, "/light", kBody);

  Ticks ticks;
  guint timer = g_timeout_add(20, on_tick, &ticks);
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
  ASSERT_TRUE(run_default_loop_until([&] { return flood.delivered > 1000; }));
  const long long raised = now_ms();
  kill(getpid(), SIGUSR1);
  ASSERT_TRUE(run_default_loop_until([&] { return sig.delivered_then >= 0; }, 2000));
  const long long signal_latency = now_ms() - raised;
  ASSERT_TRUE(run_default_loop_until([&] { return flood.delivered == kEvents; }, 30000));
  sender.join();
  g_source_remove(timer);
  g_source_remove(signal_source);

  // The signal was served in the middle of the flood, not after it.
  EXPECT_LT(sig.delivered_then.load(), kEvents);
  EXPECT_LT(signal_latency, 500);
  EXPECT_GT(ticks.count, 1);
  EXPECT_LT(ticks.longest_gap, 250) << "the timer waited for the flood";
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
