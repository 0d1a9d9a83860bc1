// The application process of the GDBus exchange: the same work as the floor
// with cJSON, the body from a signal, the answer by a method call.
#include <cstdlib>
#include <cstring>

#include "app.hh"
#include "exchange.hh"
#include "gdbus_peer.hh"

namespace bench {

namespace {

// Answers each "Request" signal with a synchronous "SendResponse" call made inside the signal's
// callback. The main loop hands a signal to on_signal, which parses the body, reads two members,
// prints the answer and waits for the reply before it returns. The subscription comes before
// "ready", so a driver that waits for that line finds the handler in place.
void on_signal(GDBusConnection* conn, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* params, gpointer) {
  gint32 marker, kind, seq, req_id, type;
  gboolean once;
  const gchar *uri, *body;
  // "&s" lends pointers into params instead of copying, so uri and body live as long as params and
  // are not freed here.
  g_variant_get(params, "(iiibi&si&s)", &marker, &kind, &seq, &once, &req_id, &uri, &type, &body);
  cJSON* tree = cJSON_Parse(body);
  const cJSON* b = cJSON_GetObjectItem(tree, "brightness");
  const cJSON* p = cJSON_GetObjectItem(tree, "power");
  char* power = p && p->valuestring ? strdup(p->valuestring) : nullptr;
  cJSON* answer = answer_json(b ? b->valueint : 0, power);
  char* text = cJSON_Print(answer);
  GVariant* result = g_dbus_connection_call_sync(
      conn, nullptr, kBusPath, kBusInterface, "SendResponse",
      g_variant_new("(ibss)", req_id, TRUE, uri, text), G_VARIANT_TYPE("(i)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (result) g_variant_unref(result);
  std::free(text);
  cJSON_Delete(answer);
  std::free(power);
  cJSON_Delete(tree);
}

}  // namespace

int run_gdbus_app(const std::vector<std::string>&) {
  GDBusConnection* conn = peer_connection(4, false);
  g_dbus_connection_signal_subscribe(conn, nullptr, kBusInterface, "Request", kBusPath, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_signal, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  driver().send("ready");
  serve_driver_on(loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_object_unref(conn);
  return 0;
}

}  // namespace bench
