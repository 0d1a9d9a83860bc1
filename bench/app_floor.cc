// Application processes on bare sockets: the floor of the request round
// trip (descriptor 4 carries events, 5 requests and replies), with or
// without cJSON, and the ping-pong of a notification's bytes.
#include <glib-unix.h>

#include <cstdlib>
#include <cstring>

#include "app.hh"
#include "exchange.hh"
#include "stats.hh"

namespace bench {

namespace {

constexpr int kEventFd = 4;
constexpr int kCallFd = 5;

struct Floor {
  bool cjson = false;
  std::string event;     // reused for every event
  std::string reply;     // reused for every reply
  std::string request;   // the frame sent
  std::string fixed;     // the frame of the answer, for the floor without cJSON
};

// The callback's work done with cJSON: the body parsed in place, two
// attributes read, the answer built and printed into a frame.
void answer_with_cjson(Floor* f, const char* body, std::size_t len) {
  cJSON* tree = cJSON_ParseWithLength(body, len);
  const cJSON* b = cJSON_GetObjectItem(tree, "brightness");
  const cJSON* p = cJSON_GetObjectItem(tree, "power");
  char* power = p && p->valuestring ? strdup(p->valuestring) : nullptr;
  cJSON* answer = answer_json(b ? b->valueint : 0, power);
  char* text = cJSON_Print(answer);
  f->request.clear();
  append_response_frame(&f->request, text);
  std::free(text);
  cJSON_Delete(answer);
  std::free(power);
  cJSON_Delete(tree);
}

gboolean on_event(gint fd, GIOCondition, gpointer data) {
  auto* f = static_cast<Floor*>(data);
  if (!read_frame(fd, &f->event)) std::exit(0);
  const std::string* out = &f->fixed;
  if (f->cjson) {
    const char* body = nullptr;
    std::size_t len = 0;
    if (!event_body(f->event.data(), f->event.size(), &body, &len)) std::exit(1);
    answer_with_cjson(f, body, len);
    out = &f->request;
  }
  if (!write_all(kCallFd, out->data(), out->size()) || !read_frame(kCallFd, &f->reply))
    std::exit(0);
  return G_SOURCE_CONTINUE;
}

void ping_pong(const std::string& frame, long n, std::vector<double>* lat) {
  std::string reply;
  for (long i = 0; i < n; ++i) {
    std::int64_t t0 = now_ns();
    if (!write_all(kCallFd, frame.data(), frame.size()) || !read_frame(kCallFd, &reply)) return;
    lat->push_back((now_ns() - t0) / 1e3);
  }
}

}  // namespace

int run_floor_app(const std::string& role, const std::vector<std::string>&) {
  cJSON* answer = answer_json(40, "on");
  char* text = cJSON_Print(answer);
  Floor floor;
  floor.cjson = role == "floor-cjson";
  append_response_frame(&floor.fixed, text);
  std::free(text);
  cJSON_Delete(answer);
  if (role == "pingpong") {
    cJSON* tree = notify_json();
    char* notify = cJSON_Print(tree);
    std::string frame = notify_frame(notify);
    std::free(notify);
    cJSON_Delete(tree);
    driver().send("ready");
    serve_driver_blocking([&](long n, std::vector<double>* lat) { ping_pong(frame, n, lat); });
    return 0;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // A source that may recurse is not taken out of the poll set around its
  // dispatch, which saves GLib two wake-up writes and a read per event.
  GSource* events = g_unix_fd_source_new(kEventFd, G_IO_IN);
  g_source_set_can_recurse(events, TRUE);
  g_source_set_callback(events, G_SOURCE_FUNC(on_event), &floor, nullptr);
  g_source_attach(events, nullptr);
  g_source_unref(events);
  driver().send("ready");
  serve_driver_on(loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}

}  // namespace bench
