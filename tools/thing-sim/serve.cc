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

// Keeps the source installed, so the ids that run_serve removes after the loop still name live
// sources.
gboolean on_stop_signal(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

// Runs the loop until SIGINT or SIGTERM.
void run_until_stopped(GMainLoop* loop) {
  guint sigint = g_unix_signal_add(SIGINT, on_stop_signal, loop);
  guint sigterm = g_unix_signal_add(SIGTERM, on_stop_signal, loop);
  g_main_loop_run(loop);
  g_source_remove(sigint);
  g_source_remove(sigterm);
}

// Flushes each line, since stdout is block-buffered on a pipe and a reader would otherwise see
// events late.
void print_line(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

int fail(const std::string& message, int code) {
  std::fprintf(stderr, "orvane-thing-sim: %s\n", message.c_str());
  return code;
}

// The service's settings from the options; false with a message when a value is wrong.
bool settings_of(const Invocation& inv, ServiceSettings* s, std::string* error) {
  s->update_ready = inv.has("--update-ready");
  s->reject = inv.has("--reject");
  s->uris = split_list(inv.get("--uris"));
  return parse_count_option(inv, "--max-events", &s->record.events, error) &&
         parse_count_option(inv, "--max-event-bytes", &s->record.bytes, error);
}

// The console's options, checked before anything starts; exit code or kRunCommand.
int check_http(const Invocation& inv, ConsoleOptions* options) {
  if (!inv.has("--http")) return kRunCommand;
#ifndef ORVANE_SIM_CONSOLE
  (void)options;
  return fail("this simulator was built without libsoup 3: it has no console (--http)", kExitUsage);
#else
  std::string error;
  if (!parse_http_address(inv.get("--http"), &options->at, &error)) return fail(error, kExitUsage);
  for (auto [name, value] : {std::pair{"--http-idle-timeout", &options->idle_timeout_s},
                             std::pair{"--http-request-timeout", &options->request_timeout_s}})
    if (inv.has(name) && (!parse_seconds(inv.get(name), value) || *value <= 0))
      return fail(std::string(name) + " is a number of seconds above 0, up to 86400", kExitUsage);
  const char* given = std::getenv("ORVANE_THING_SIM_TOKEN");
  options->token = given ? given : "";
  if (given && !is_acceptable_token(options->token))
    return fail("ORVANE_THING_SIM_TOKEN is at least 32 characters, each a letter, a digit or . _ ~ -",
                kExitUsage);
  return kRunCommand;
#endif
}

// Where the service's changes go: each event to standard output, to the
// control socket's followers and to the console's pages; each change of the
// state to the console. It owns the console, once one is open.
class ServeSink : public ChangeSink {
 public:
  explicit ServeSink(PeerRegistry* peers) : peers_(peers) {}
  void recorded(const RecordedPtr& event) override {
    print_line(event->line);
    peers_->broadcast(*event);
#ifdef ORVANE_SIM_CONSOLE
    if (console_) console_->recorded(event);
#endif
  }
  void state_changed() override {
#ifdef ORVANE_SIM_CONSOLE
    if (console_) console_->state_changed();
#endif
  }
  // The console, with --http (check_http has refused it in a build without
  // one); false with *error when it cannot listen.
  bool open_console(const Invocation& inv, const ConsoleOptions& options, SimService* service,
                    Commands* commands, std::string* error) {
#ifdef ORVANE_SIM_CONSOLE
    if (!inv.has("--http")) return true;
    console_ = std::make_unique<ConsoleServer>(service, commands, peers_);
    if (!console_->listen(options, error)) return false;
    std::fprintf(stderr, "orvane-thing-sim: the console is at %s\n", console_->url().c_str());
#else
    (void)inv, (void)options, (void)service, (void)commands, (void)error;
#endif
    return true;
  }
  std::string console_url() const {
#ifdef ORVANE_SIM_CONSOLE
    if (console_) return console_->url();
#endif
    return "";
  }
  // Its calls end before the commands and the service they use.
  void close_console() {
#ifdef ORVANE_SIM_CONSOLE
    console_.reset();
#endif
  }

 private:
  PeerRegistry* peers_;
#ifdef ORVANE_SIM_CONSOLE
  std::unique_ptr<ConsoleServer> console_;
#endif
};

// {"kind":"ready",...}: where everything is, once it all listens.
std::string ready_line(const std::string& app_id, const SimService& service, const std::string& control,
                       const Manifest& manifest, const std::string& console_url) {
  Json ready = new_object();
  cJSON_AddStringToObject(ready.get(), "kind", "ready");
  cJSON_AddStringToObject(ready.get(), "app_id", app_id.c_str());
  add_text(ready.get(), "socket", service.socket_path());
  add_text(ready.get(), "control", control);
  if (!manifest.path().empty()) add_text(ready.get(), "manifest", manifest.path());
  if (!console_url.empty()) add_text(ready.get(), "console", console_url);
  return to_line(ready.get());
}

}  // namespace

int run_serve(const Invocation& inv) {
  const std::string app_id = app_id_of(inv);
  const std::string dir = runtime_dir_of(inv);
  if (!rpcport::is_safe_component(app_id))
    return fail("the application id \"" + app_id + "\" cannot name a socket", kExitUsage);
  ServiceSettings settings;
  std::string error;
  if (!settings_of(inv, &settings, &error)) return fail(error, kExitUsage);
  ConsoleOptions console_options;
  if (int rc = check_http(inv, &console_options); rc != kRunCommand) return rc;

  // A reader of the event lines that goes away must not stop the service.
  std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<GMainLoop, LoopDeleter> loop(g_main_loop_new(nullptr, FALSE));
  PeerRegistry peers;
  ServeSink sink(&peers);
  SimService service(app_id, std::move(settings), &sink);
  if (!service.start(dir, &error)) return fail(error, kExitFailed);
  Commands commands(&service, &peers);
  ControlServer server(&peers, [&commands](Peer& peer, const cJSON* cmd) { commands.handle(peer, cmd); });
  const std::string control_path = control_socket_path(dir, app_id);
  if (!server.listen(control_path, &error)) return fail(error, kExitFailed);
  if (!sink.open_console(inv, console_options, &service, &commands, &error)) return fail(error, kExitFailed);
  Manifest manifest;
  if (!manifest.install(inv.get("--packages-dir"), app_id, &error))
    std::fprintf(stderr, "orvane-thing-sim: warning: the service will not count as installed: %s\n",
                 error.c_str());
  if (!manifest.note().empty()) std::fprintf(stderr, "orvane-thing-sim: %s\n", manifest.note().c_str());
  print_line(ready_line(app_id, service, control_path, manifest, sink.console_url()));
  run_until_stopped(loop.get());
  commands.shutdown();
  sink.close_console();
  return kExitOk;  // the control socket, the service and the manifest go with their owners
}

}  // namespace thingsim
