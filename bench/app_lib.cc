// Application processes on the library: answering requests, notifying,
// sitting idle, and many handles at once.
#include <orvane_resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app.hh"
#include "exchange.hh"
#include "stats.hh"
#include "proc.hh"

namespace bench {

namespace {

// on_status gets a pointer to this object, so it must outlive the handles. The loop is created
// with it, but run_lib_app has to drop the reference.
struct LibApp {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int connected = 0;
  int wanted = 1;
};

void on_status(orvane_resource_h, int status, void* data) {
  auto* app = static_cast<LibApp*>(data);
  // Only a connected status counts, as the increment sits behind the comparison. In lib-rss the
  // first handle meets wanted at 1; the batch of 100 then ends the loop at 101.
  if (status == ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED && ++app->connected == app->wanted)
    g_main_loop_quit(app->loop);
  if (status != ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED) {
    // A service that hangs up after the run ends the application quietly.
    if (app->connected == app->wanted) std::exit(0);
    std::fprintf(stderr, "bench app: connection status %d\n", status);
    std::exit(1);
  }
}

// n more handles, each connected; exits when they cannot connect.
void connect(LibApp* app, int n, std::vector<orvane_resource_h>* handles) {
  // The target is raised before the first handle is opened, so a connection that fails before the
  // batch is complete ends in exit status 1.
  app->wanted = app->connected + n;
  for (int i = 0; i < n; ++i) {
    orvane_resource_h h = nullptr;
    int rc = orvane_resource_initialize(&h, on_status, app);
    if (rc != ORVANE_RESOURCE_ERROR_NONE) {
      std::fprintf(stderr, "bench app: initialize failed (%d)\n", rc);
      std::exit(1);
    }
    handles->push_back(h);
  }
  // Blocks until on_status has counted the last handle. That callback has to come from this run: a
  // g_main_loop_quit made earlier is forgotten when the loop starts.
  g_main_loop_run(app->loop);
}

// Reads two attributes and answers with a small payload.
void on_request(orvane_resource_h h, int req_id, const char* uri, int, orvane_payload_h body,
                void*) {
  int brightness = 0;
  char* power = nullptr;
  orvane_payload_get_int(body, "brightness", &brightness);
  orvane_payload_get_string(body, "power", &power);
  orvane_payload_h answer = nullptr;
  orvane_payload_create(&answer);
  orvane_payload_set_int(answer, "brightness", brightness);
  orvane_payload_set_string(answer, "power", power ? power : "");
  orvane_resource_send_response(h, req_id, uri, answer, true);
  orvane_payload_destroy(answer);
  std::free(power);
}

orvane_payload_h notify_payload() {
  orvane_payload_h p = nullptr;
  orvane_payload_create(&p);
  for (const Member& m : kNotifyMembers) {
    if (m.text)
      orvane_payload_set_string(p, m.name, m.text);
    else
      orvane_payload_set_double(p, m.name, m.number);
  }
  return p;
}

void notify_loop(orvane_resource_h h, long n, std::vector<double>* lat) {
  orvane_payload_h payload = notify_payload();
  for (long i = 0; i < n; ++i) {
    // Only the notify call is timed, as the payload is built once beforehand. 2500 ns is stored as
    // 2.5, and each pass adds one entry whatever notify returns.
    std::int64_t t0 = now_ns();
    orvane_resource_notify(h, kUri, payload);
    lat->push_back((now_ns() - t0) / 1e3);
  }
  orvane_payload_destroy(payload);
}

}  // namespace

int run_lib_app(const std::string& role, const std::vector<std::string>& args) {
  LibApp app;
  std::vector<orvane_resource_h> handles;
  connect(&app, 1, &handles);
  if (role == "lib-request") {
    // Set before "ready" goes out: BlockingService::set_up succeeds only if this registration has
    // reached it by the time it sees that line.
    orvane_resource_set_request_cb(handles[0], on_request, nullptr);
    driver().send("ready");
    serve_driver_on(app.loop);
    g_main_loop_run(app.loop);
  } else if (role == "lib-notify") {
    driver().send("ready");
    serve_driver_blocking([&](long n, std::vector<double>* lat) { notify_loop(handles[0], n, lat); });
  } else if (role == "lib-rss") {
    // The handles beyond the first show what one more costs.
    long one = rss_kib(getpid());
    int more = args.empty() ? 100 : std::atoi(args[0].c_str());
    connect(&app, more, &handles);
    // measure_rest subtracts the first figure from the second: "rss 5000 9000 100" gives 5000 KiB
    // for one handle and 4000 KiB for the 100 more.
    driver().send("rss " + std::to_string(one) + " " + std::to_string(rss_kib(getpid())) + " " +
                  std::to_string(more));
    serve_driver_on(app.loop);
    g_main_loop_run(app.loop);
  }
  for (orvane_resource_h h : handles) orvane_resource_deinitialize(h);
  g_main_loop_unref(app.loop);
  return 0;
}

}  // namespace bench
