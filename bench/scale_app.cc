// n applications in one process, as the simulator sees them: n handles, each
// with its own connection and a request callback that answers at once.
#include "scale_app.hh"

#include <glib-unix.h>
#include <glib.h>
#include <orvane_resource.h>
#include <signal.h>

#include <cstdio>
#include <vector>

namespace bench {

namespace {

// One instance is shared by every handle through the callback's data pointer. The same loop runs
// twice: first until all are connected, then until SIGTERM.
struct Apps {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int connected = 0, wanted = 0;
  bool failed = false;
};

// Once failed is set, the count stops and the loop is told to quit. With 3 wanted, the third
// connection ends the first run; a status other than connected during the second run ends it too
// and makes the exit code 1.
void on_status(orvane_resource_h, int status, void* data) {
  auto* apps = static_cast<Apps*>(data);
  if (status != ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED) apps->failed = true;
  if (apps->failed || ++apps->connected == apps->wanted) g_main_loop_quit(apps->loop);
}

void on_request(orvane_resource_h h, int req_id, const char* uri, int, orvane_payload_h, void*) {
  orvane_payload_h answer = nullptr;
  orvane_payload_create(&answer);
  orvane_payload_set_string(answer, "power", "on");
  orvane_resource_send_response(h, req_id, uri, answer, true);
  orvane_payload_destroy(answer);
}

gboolean on_term(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int run_scale_apps(int n) {
  Apps apps;
  apps.wanted = n;
  std::vector<orvane_resource_h> handles;
  for (int i = 0; i < n && !apps.failed; ++i) {
    orvane_resource_h h = nullptr;
    if (orvane_resource_initialize(&h, on_status, &apps) != ORVANE_RESOURCE_ERROR_NONE) apps.failed = true;
    // A handle is kept even if initialize reported an error, so that the clean-up below releases
    // it.
    if (h != nullptr) handles.push_back(h);
  }
  if (!apps.failed) g_main_loop_run(apps.loop);
  // Reached with every handle connected, or with failed set, in which case no callback is set.
  for (orvane_resource_h h : handles)
    if (!apps.failed && orvane_resource_set_request_cb(h, on_request, nullptr) != ORVANE_RESOURCE_ERROR_NONE)
      apps.failed = true;
  if (apps.failed) {
    std::fprintf(stderr, "bench apps: %d of %d connected\n", apps.connected, n);
  } else {
    std::printf("ready\n");
    // Output to a file is buffered in full, so without the flush a process waiting for "ready" in
    // that file would not see it while the loop runs.
    std::fflush(stdout);
    g_unix_signal_add(SIGTERM, on_term, apps.loop);
    g_main_loop_run(apps.loop);
  }
  // The handles go before the loop, because on_status reaches the loop through apps.
  for (orvane_resource_h h : handles) orvane_resource_deinitialize(h);
  g_main_loop_unref(apps.loop);
  return apps.failed ? 1 : 0;
}

}  // namespace bench
