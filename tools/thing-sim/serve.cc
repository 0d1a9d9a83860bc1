#include "serve.hh"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <memory>

#include "commands.hh"
#include "control_server.hh"
#include "manifest.hh"
#include "rpc-port-service.hh"
#include "sim_service.hh"
#include "unix_socket.hh"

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

}  // namespace

int run_serve(const Invocation& inv) {
  const std::string app_id = app_id_of(inv);
  const std::string dir = runtime_dir_of(inv);
  if (!rpcport::is_safe_component(app_id))
    return fail("the application id \"" + app_id + "\" cannot name a socket", kExitUsage);

  // A reader of the event lines that goes away must not stop the service.
  std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<GMainLoop, LoopDeleter> loop(g_main_loop_new(nullptr, FALSE));
  PeerRegistry peers;
  SimService service(app_id, settings_of(inv), [&peers](const SimService::Recorded& event) {
    print_line(event.line);
    peers.broadcast(event.kind, event.app, event.line, event.text_line);
  });
  std::string error;
  if (!service.start(dir, &error)) return fail(error, kExitFailed);

  Commands commands(&service, &peers);
  ControlServer server(&peers, [&commands](Peer& peer, const cJSON* cmd) { commands.handle(peer, cmd); });
  const std::string control_path = control_socket_path(dir, app_id);
  if (!server.listen(control_path, &error)) return fail(error, kExitFailed);

  Manifest manifest;
  if (!manifest.install(inv.get("--packages-dir"), app_id, &error))
    std::fprintf(stderr, "orvane-thing-sim: warning: the service will not count as installed: %s\n",
                 error.c_str());

  guint sigint = g_unix_signal_add(SIGINT, on_stop_signal, loop.get());
  guint sigterm = g_unix_signal_add(SIGTERM, on_stop_signal, loop.get());
  Json ready = new_object();
  cJSON_AddStringToObject(ready.get(), "kind", "ready");
  cJSON_AddStringToObject(ready.get(), "app_id", app_id.c_str());
  cJSON_AddStringToObject(ready.get(), "socket", service.socket_path().c_str());
  cJSON_AddStringToObject(ready.get(), "control", control_path.c_str());
  cJSON_AddStringToObject(ready.get(), "manifest", manifest.path().c_str());
  print_line(to_line(ready.get()));

  g_main_loop_run(loop.get());

  g_source_remove(sigint);
  g_source_remove(sigterm);
  commands.shutdown();
  return kExitOk;  // the control socket, the service and the manifest go with their owners
}

}  // namespace thingsim
