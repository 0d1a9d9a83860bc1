#include "serve.hh"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <memory>

#include "commands.hh"
#include "control_server.hh"
#include "http_address.hh"
#include "manifest.hh"
#include "rpc-port-service.hh"
#include "sim_service.hh"
#include "unix_socket.hh"
#ifdef ORVANE_SIM_CONSOLE
#include "guard.hh"
#include "server.hh"
#endif

namespace thingsim {
namespace {

struct LoopDeleter {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

gboolean on_stop_signal(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

void print_line(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

int fail(const std::string& message, int code) {
  std::fprintf(stderr, "orvane-thing-sim: %s\n", message.c_str());
  return code;
}

ServiceSettings settings_of(const Invocation& inv) {
  ServiceSettings s;
  s.update_ready = inv.has("--update-ready");
  s.reject = inv.has("--reject");
  s.uris = split_list(inv.get("--uris"));
  return s;
}

// The console's address and token, checked before anything starts; exit code or kRunCommand.
int check_http(const Invocation& inv, HttpAddress* at, std::string* token) {
  if (!inv.has("--http")) return kRunCommand;
#ifndef ORVANE_SIM_CONSOLE
  (void)at;
  (void)token;
  return fail("this simulator was built without libsoup 3: it has no console (--http)", kExitUsage);
#else
  std::string error;
  if (!parse_http_address(inv.get("--http"), at, &error)) return fail(error, kExitUsage);
  const char* given = std::getenv("ORVANE_THING_SIM_TOKEN");
  *token = given ? given : "";
  if (given && !is_acceptable_token(*token))
    return fail("ORVANE_THING_SIM_TOKEN is at least 32 characters, each a letter, a digit or . _ ~ -",
                kExitUsage);
  return kRunCommand;
#endif
}

}  // namespace

int run_serve(const Invocation& inv) {
  const std::string app_id = app_id_of(inv);
  const std::string dir = runtime_dir_of(inv);
  if (!rpcport::is_safe_component(app_id))
    return fail("the application id \"" + app_id + "\" cannot name a socket", kExitUsage);
  HttpAddress http_at;
  std::string http_token;
  if (int rc = check_http(inv, &http_at, &http_token); rc != kRunCommand) return rc;

  // A reader of the event lines that goes away must not stop the service.
  std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<GMainLoop, LoopDeleter> loop(g_main_loop_new(nullptr, FALSE));
  PeerRegistry peers;
  std::function<void(const SimService::Recorded&)> to_console;
  SimService service(app_id, settings_of(inv), [&peers, &to_console](const SimService::Recorded& event) {
    print_line(event.line);
    peers.broadcast(event.kind, event.app, event.line, event.text_line);
    if (to_console) to_console(event);
  });
  std::string error;
  if (!service.start(dir, &error)) return fail(error, kExitFailed);

  Commands commands(&service, &peers);
  ControlServer server(&peers, [&commands](Peer& peer, const cJSON* cmd) { commands.handle(peer, cmd); });
  const std::string control_path = control_socket_path(dir, app_id);
  if (!server.listen(control_path, &error)) return fail(error, kExitFailed);

#ifdef ORVANE_SIM_CONSOLE
  std::unique_ptr<ConsoleServer> console;
  if (inv.has("--http")) {
    console = std::make_unique<ConsoleServer>(&service, &commands, &peers);
    if (!console->listen(http_at, http_token, &error)) return fail(error, kExitFailed);
    ConsoleServer* c = console.get();
    to_console = [c](const SimService::Recorded& event) { c->on_record(event); };
    commands.set_on_change([c] { c->state_changed(); });
    service.set_on_history([c] { c->state_changed(); });
    std::fprintf(stderr, "orvane-thing-sim: the console is at %s\n", c->url().c_str());
  }
#endif

  Manifest manifest;
  if (!manifest.install(inv.get("--packages-dir"), app_id, &error))
    std::fprintf(stderr, "orvane-thing-sim: warning: the service will not count as installed: %s\n",
                 error.c_str());
  if (!manifest.note().empty()) std::fprintf(stderr, "orvane-thing-sim: %s\n", manifest.note().c_str());

  guint sigint = g_unix_signal_add(SIGINT, on_stop_signal, loop.get());
  guint sigterm = g_unix_signal_add(SIGTERM, on_stop_signal, loop.get());
  Json ready = new_object();
  cJSON_AddStringToObject(ready.get(), "kind", "ready");
  cJSON_AddStringToObject(ready.get(), "app_id", app_id.c_str());
  cJSON_AddStringToObject(ready.get(), "socket", service.socket_path().c_str());
  cJSON_AddStringToObject(ready.get(), "control", control_path.c_str());
  if (!manifest.path().empty()) cJSON_AddStringToObject(ready.get(), "manifest", manifest.path().c_str());
#ifdef ORVANE_SIM_CONSOLE
  if (console) cJSON_AddStringToObject(ready.get(), "console", console->url().c_str());
#endif
  print_line(to_line(ready.get()));

  g_main_loop_run(loop.get());

  g_source_remove(sigint);
  g_source_remove(sigterm);
  commands.shutdown();
#ifdef ORVANE_SIM_CONSOLE
  // Its calls end before the commands and the service they use.
  to_console = nullptr;
  console.reset();
#endif
  return kExitOk;  // the control socket, the service and the manifest go with their owners
}

}  // namespace thingsim
