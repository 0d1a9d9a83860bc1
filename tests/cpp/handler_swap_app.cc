// A test application for the simulator: it answers every request with the
// name of the handler that ran, replaces its handlers on a request for
// /swap, and on /renew unsets its request handler and sets a new one,
// printing what each call gave.
#include <glib-unix.h>
#include <glib.h>

#include <orvane/resource.hpp>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

orvane::Resource* app_resource = nullptr;

void answer(const orvane::Request& r, const char* which) {
  auto p = orvane::Payload::create();
  if (p && !p->set_string("handler", which)) (void)r.respond(*p, true);
}

void say(const char* what, std::error_code e) {
  std::printf("%s: %s\n", what, e ? e.message().c_str() : "ok");
}

void second(const orvane::Request& r) { answer(r, "second"); }

void first(const orvane::Request& r) {
  answer(r, "first");
  if (r.uri() == "/swap") {
    say("swap request handler", app_resource->set_request_handler(second));
    say("swap registration handler", app_resource->set_registration_handler([](bool on) {
      std::printf("second registration handler: %s\n", on ? "registered" : "not registered");
    }));
  }
  if (r.uri() == "/renew") {
    say("unset", app_resource->unset_request_handler());
    say("new handler", app_resource->set_request_handler(second));
  }
}

gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, quit, loop);
  auto resource = orvane::Resource::create([](const orvane::ConnectionEvent& e) {
    std::printf("state: %s\n", orvane::to_string(e.state));
  });
  if (!resource) return 1;
  app_resource = &*resource;
  say("first request handler", resource->set_request_handler([](orvane::Request r) {
    if (r.uri() == "/swap" || r.uri() == "/renew" || r.uri() == "/x") first(r);
  }));
  say("first registration handler", resource->set_registration_handler([](bool on) {
    std::printf("first registration handler: %s\n", on ? "registered" : "not registered");
  }));
  g_main_loop_run(loop);
  resource->reset();
  g_main_loop_unref(loop);
  return 0;
}
