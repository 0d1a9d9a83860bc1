// The console's plain answers, safety headers, page resources and refusals.
#include "responses.hh"

#include <gio/gio.h>

namespace thingsim {
namespace {

// Builds the console's answers that are not JSON. Ordinary text answers go through libsoup, while
// refuse_and_close takes the connection away from it, writes a whole HTTP response by hand and
// closes the stream when the write ends. The page's files come from GResource data under this
// prefix, with the content type picked from the name's ending.
constexpr char kResources[] = "/org/orvane/thing-sim/console/";

// Keeps the stream and the text alive until the asynchronous write is over; on_refusal_written
// frees it.
struct Refusal {
  GIOStream* io;
  std::string text;
};

void on_refusal_written(GObject* stream, GAsyncResult* result, gpointer data) {
  auto* r = static_cast<Refusal*>(data);
  // The outcome is ignored: the connection is closed whether or not the caller got the text.
  g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr);
  g_io_stream_close(r->io, nullptr, nullptr);
  g_object_unref(r->io);
  delete r;
}

}  // namespace

// SOUP_MEMORY_COPY makes libsoup copy the text, so the caller's string may go away at once.
void set_text_response(SoupServerMessage* msg, guint status, const std::string& text) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text.data(),
                                   text.size());
}

// Answers on the raw connection and closes it: the body stays unread.
void refuse_and_close(SoupServerMessage* msg, guint status, const std::string& text) {
  // The stolen stream's reference now belongs to the Refusal.
  auto* r = new Refusal{soup_server_message_steal_connection(msg), ""};
  r->text = "HTTP/1.1 " + std::to_string(status) + " " + soup_status_get_phrase(status) +
            "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
            std::to_string(text.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + text;
  // The write reads from r->text without copying it, so r must stay untouched until the callback.
  g_output_stream_write_all_async(g_io_stream_get_output_stream(r->io), r->text.data(), r->text.size(),
                                  G_PRIORITY_DEFAULT, nullptr, &on_refusal_written, r);
}

// Replacing rather than appending keeps one value of each header, even if it was set before.
void add_safety_headers(SoupServerMessage* msg) {
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(h, "Cache-Control", "no-store");
  soup_message_headers_replace(h, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(h, "Referrer-Policy", "no-referrer");
  soup_message_headers_replace(h, "X-Frame-Options", "DENY");
  soup_message_headers_replace(h, "Content-Security-Policy",
                               "default-src 'none'; script-src 'self'; style-src 'self'; "
                               "connect-src 'self'; img-src 'self' data:; base-uri 'none'; "
                               "form-action 'none'; frame-ancestors 'none'");
}

// A resource of the page, or "" when there is none of that name.
std::string resource_text(const std::string& name) {
  GBytes* bytes = g_resources_lookup_data((kResources + name).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return "";
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // Copied by size, so the bytes can be released and zero bytes inside survive.
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

// Any name without a .js or .css ending is served as HTML, so a resource of another kind needs its
// own case here.
const char* content_type_of(const std::string& name) {
  if (g_str_has_suffix(name.c_str(), ".js")) return "text/javascript; charset=utf-8";
  if (g_str_has_suffix(name.c_str(), ".css")) return "text/css; charset=utf-8";
  return "text/html; charset=utf-8";
}

}  // namespace thingsim
