// A dimmable light on the cloud, written with the C++ binding, that stays on
// the cloud across restarts of the thing service.
//
// It serves the same two resources as the C sample:
//   /light/1/switch      {"on": true|false}
//   /light/1/brightness  {"brightness": 0..100}
// Reads (request type 0) are answered with the current state; writes (1 and
// 2) are applied, answered and notified. Turning the light on or off sends a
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

// The request types as this application and its thing service agree on them.
enum RequestType { kGet = 0, kPut = 1, kPost = 2, kDelete = 3 };

std::string said(std::error_code e) { return e ? e.message() : "sent"; }

class Light {
 public:
  explicit Light(GMainLoop* loop) : loop_(loop) {}

  bool start() {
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
    std::error_code e = resource_.set_request_handler([this](const orvane::Request& r) { on_request(r); });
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
  void on_state(const orvane::ConnectionEvent& e) {
    using S = orvane::ConnectionState;
    switch (e.state) {
      case S::connecting:
        std::printf("light: connecting to the thing service\n");
        break;
      case S::connected:
        std::printf("light: ready: %s is %s, %s is %d\n", kSwitch, on_ ? "on" : "off", kBrightness,
                    brightness_);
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

  // The state of the resource at uri, or an empty payload for an unknown uri.
  orvane::Payload state_of(std::string_view uri) const {
    auto p = orvane::Payload::create();
    if (!p) return {};
    if (uri == kSwitch) (void)p->set_bool("on", on_);
    if (uri == kBrightness) (void)p->set_int("brightness", brightness_);
    return std::move(*p);
  }

  std::string describe(std::string_view uri) const {
    if (uri == kSwitch) return std::string("the light is ") + (on_ ? "on" : "off");
    if (uri == kBrightness) return "brightness " + std::to_string(brightness_);
    return "unknown resource";
  }

  // Applies a write; false when the body holds no valid new value.
  bool apply_write(std::string_view uri, orvane::PayloadRef body) {
    if (uri == kSwitch) {
      auto on = body.get_bool("on");
      if (on) on_ = *on;
      return on.has_value();
    }
    auto b = uri == kBrightness ? body.get_int("brightness") : std::nullopt;
    if (!b || *b < 0 || *b > 100) return false;
    brightness_ = *b;
    return true;
  }

  void on_request(const orvane::Request& req) {
    static const char* const kinds[] = {"read", "write (put)", "write (post)", "delete"};
    const std::string uri(req.uri());
    const bool known = uri == kSwitch || uri == kBrightness;
    const bool was_on = on_;
    const int brightness_before = brightness_;
    bool ok = false;
    if (req.type() == kGet) ok = known;
    if (req.type() == kPut || req.type() == kPost) ok = apply_write(uri, req.body());
    // kDelete: a light's resources cannot be deleted.

    std::error_code answered = req.respond(state_of(uri), ok);
    std::printf("light: request %d: %s %s -> %s, %s (answer: %s)\n", req.id(), kinds[req.type()],
                uri.c_str(), ok ? "done" : "refused", describe(uri).c_str(), said(answered).c_str());
    if (on_ != was_on || brightness_ != brightness_before) notify_change(uri, brightness_before);
  }

  void notify_change(const std::string& uri, int brightness_before) {
    orvane::Payload state = state_of(uri);
    std::printf("light: change of %s notified: %s\n", uri.c_str(),
                said(resource_.notify(uri, state)).c_str());
    if (uri == kSwitch) {
      auto msg = orvane::NotificationMessage::create();
      if (!msg) return;
      msg->uri(kSwitch).type(0).payload("switch", state);
      std::printf("light: notification message \"switched %s\": %s\n", on_ ? "on" : "off",
                  said(resource_.send(*msg)).c_str());
    } else if (brightness_before < kBrightnessAlert && brightness_ >= kBrightnessAlert) {
      auto msg = orvane::PushMessage::create();
      if (!msg) return;
      msg->uri(kBrightness).type(1).code("brightness_high").payload(state);
      std::printf("light: brightness reached %d, push message: %s\n", brightness_,
                  said(resource_.send(*msg)).c_str());
    }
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
  bool on_ = false;
  int brightness_ = 50;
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
