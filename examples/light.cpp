// A dimmable light on the cloud, written with the C++ binding, that stays on
// the cloud across restarts of the thing service.
//
// It serves the same two resources as the C sample:
//   /light/1/switch      {"on": true|false}
//   /light/1/brightness  {"brightness": 0..100}
// Each is a route of an orvane::Router that keeps the resource's state.
// Reads (request type 0) are answered with the state; writes (1 and 2) are
// applied, answered and notified; anything else is answered false by the
// router. Turning the light on or off sends a
// notification message; raising the brightness to 90 or more sends a push
// message. It lists the service's resource URIs whenever the device becomes
// registered with the cloud.
//
// When the service goes away (or is not running yet) it tries again with a
// growing delay, and its handlers are registered again on every connection.
// Stop it with Ctrl-C or SIGTERM.
#include <glib-unix.h>
#include <glib.h>

#include <orvane/resource.hpp>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kSwitch = "/light/1/switch";
constexpr const char* kBrightness = "/light/1/brightness";
constexpr int kBrightnessAlert = 90;  // crossing it upwards sends a push message

using orvane::Request;
using Route = orvane::Router::Route;

std::string said(std::error_code e) { return e ? e.message() : "sent"; }

class Light {
 public:
  explicit Light(GMainLoop* loop) : loop_(loop) {}

  bool start() {
    add_routes();
    orvane::ReconnectPolicy policy;
    policy.initial_delay = std::chrono::milliseconds(100);
    policy.max_delay = std::chrono::milliseconds(2000);
    orvane::ResourceOptions options;
    options.reconnect = policy;
    auto resource = orvane::Resource::create([this](const orvane::ConnectionEvent& e) { on_state(e); },
                                             options);
    if (!resource) {
      std::fprintf(stderr, "light: cannot connect to the thing service: %s\n",
                   resource.error().message().c_str());
      return false;
    }
    resource_ = std::move(*resource);
    // Kept by the binding and registered again on every connection.
    std::error_code e = router_.attach(resource_);
    if (!e) e = resource_.set_registration_handler([this](bool registered) { on_registration(registered); });
    if (e) std::printf("light: cannot register with the thing service: %s\n", e.message().c_str());
    return !e;
  }

  void stop(int exit_code) {
    exit_code_ = exit_code;
    g_main_loop_quit(loop_);
  }
  int exit_code() const { return exit_code_; }

 private:
  // Each resource keeps its state in its route; reads answer it, writes
  // change it. A type a route has no handler for (delete) and a URI without
  // a route are answered false by the router.
  void add_routes() {
    Route& sw = router_.add(kSwitch);
    (void)sw.state().set_bool("on", false);
    sw.on_get([this](Request& r, Route& self) { answer(r, self, true); });
    auto write_switch = [this](Request& r, Route& self) {
      auto on = r.body().get_bool("on");
      const bool changed = on && *on != is_on();
      if (on) (void)self.state().set_bool("on", *on);
      answer(r, self, on.has_value());
      if (changed) switched(self);
    };
    sw.on_put(write_switch).on_post(write_switch);

    Route& br = router_.add(kBrightness);
    (void)br.state().set_int("brightness", 50);
    br.on_get([this](Request& r, Route& self) { answer(r, self, true); });
    auto write_brightness = [this](Request& r, Route& self) {
      auto b = r.body().get_int("brightness");
      const bool ok = b && *b >= 0 && *b <= 100;
      const int before = brightness();
      if (ok) (void)self.state().set_int("brightness", *b);
      answer(r, self, ok);
      if (ok && *b != before) dimmed(self, before);
    };
    br.on_put(write_brightness).on_post(write_brightness);
  }

  bool is_on() { return router_.find(kSwitch)->state().get_bool("on").value_or(false); }
  int brightness() { return router_.find(kBrightness)->state().get_int("brightness").value_or(0); }

  void on_state(const orvane::ConnectionEvent& e) {
    using S = orvane::ConnectionState;
    switch (e.state) {
      case S::connecting:
        std::printf("light: connecting to the thing service\n");
        break;
      case S::connected:
        std::printf("light: ready: %s is %s, %s is %d\n", kSwitch, is_on() ? "on" : "off", kBrightness,
                    brightness());
        break;
      case S::disconnected:
        std::printf("light: lost the connection to the thing service\n");
        break;
      case S::rejected:
        std::printf("light: the thing service refused the connection\n");
        break;
      case S::retrying:
        std::printf("light: trying again in %lld ms (attempt %u)\n",
                    static_cast<long long>(e.retry_in.count()), e.attempt);
        break;
      case S::gave_up:
        std::printf("light: giving up: %s\n", e.error ? e.error.message().c_str() : "too many attempts");
        stop(1);
        break;
    }
  }

  std::string describe(const Route& route) {
    if (route.uri() == kSwitch) return std::string("the light is ") + (is_on() ? "on" : "off");
    return "brightness " + std::to_string(brightness());
  }

  // Answers with the route's state and says so.
  void answer(Request& req, Route& route, bool ok) {
    static const char* const kinds[] = {"read", "write (put)", "write (post)", "delete"};
    std::error_code answered = req.respond(route.state(), ok);
    std::printf("light: request %d: %s %s -> %s, %s (answer: %s)\n", req.id(), kinds[req.type()],
                route.uri().c_str(), ok ? "done" : "refused", describe(route).c_str(),
                said(answered).c_str());
  }

  void switched(Route& route) {
    std::printf("light: change of %s notified: %s\n", kSwitch, said(route.notify()).c_str());
    auto msg = orvane::NotificationMessage::create();
    if (!msg) return;
    msg->uri(kSwitch).type(0).payload("switch", route.state());
    std::printf("light: notification message \"switched %s\": %s\n", is_on() ? "on" : "off",
                said(resource_.send(*msg)).c_str());
  }

  void dimmed(Route& route, int before) {
    std::printf("light: change of %s notified: %s\n", kBrightness, said(route.notify()).c_str());
    if (before >= kBrightnessAlert || brightness() < kBrightnessAlert) return;
    auto msg = orvane::PushMessage::create();
    if (!msg) return;
    msg->uri(kBrightness).type(1).code("brightness_high").payload(route.state());
    std::printf("light: brightness reached %d, push message: %s\n", brightness(),
                said(resource_.send(*msg)).c_str());
  }

  void on_registration(bool registered) {
    std::printf("light: %s\n", registered ? "registered with the cloud" : "no longer registered with the cloud");
    if (!registered) return;
    auto uris = resource_.get_uris();
    if (!uris) {
      std::printf("light: cannot list the resource URIs: %s\n", uris.error().message().c_str());
      return;
    }
    std::printf("light: the service knows %zu resource URI(s)\n", uris->size());
    for (const std::string& u : *uris) std::printf("light:   %s\n", u.c_str());
  }

  GMainLoop* loop_;
  orvane::Resource resource_;
  orvane::Router router_;  // after the Resource: it goes first, unsetting its handler
  int exit_code_ = 0;
};

gboolean on_stop_signal(gpointer light) {
  std::printf("light: stopping\n");
  static_cast<Light*>(light)->stop(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // one line at a time, also into a pipe
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int exit_code = 1;
  {
    Light light(loop);
    guint sigint = g_unix_signal_add(SIGINT, on_stop_signal, &light);
    guint sigterm = g_unix_signal_add(SIGTERM, on_stop_signal, &light);
    if (light.start()) {
      g_main_loop_run(loop);
      exit_code = light.exit_code();
    }
    g_source_remove(sigint);
    g_source_remove(sigterm);
  }  // the Resource goes with the light, before the loop
  g_main_loop_unref(loop);
  return exit_code;
}
