// The caller of a command over HTTP.
#include "http_peer.hh"

#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "cli.hh"

namespace thingsim {

void set_json_response(SoupServerMessage* msg, guint status, const std::string& json) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, json.data(), json.size());
}

Peeked peek_socket(GSocket* socket) {
  char byte;
  const ssize_t n = recv(g_socket_get_fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Peeked::nothing;
  return n > 0 ? Peeked::bytes : Peeked::end;
}

void pause_message(SoupServerMessage* msg) {
#if SOUP_CHECK_VERSION(3, 2, 0)
  soup_server_message_pause(msg);
#else
  soup_server_pause_message(nullptr, msg);
#endif
}

void unpause_message(SoupServerMessage* msg) {
#if SOUP_CHECK_VERSION(3, 2, 0)
  soup_server_message_unpause(msg);
#else
  soup_server_unpause_message(nullptr, msg);
#endif
}

HttpPeer::HttpPeer(PeerRegistry* registry, SoupServerMessage* msg, std::function<void(HttpPeer&)> done)
    : Peer(registry), msg_(static_cast<SoupServerMessage*>(g_object_ref(msg))), done_(std::move(done)) {
  disconnected_handler_ = g_signal_connect(msg_, "disconnected", G_CALLBACK(on_disconnected), this);
  pause_message(msg_);
  paused_ = true;
  // libsoup reads nothing while a message waits, so it would not see the
  // caller hang up before the answer: the socket is watched here.
  if (GSocket* socket = soup_server_message_get_socket(msg_)) {
    watch_ = g_socket_create_source(socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_source_set_callback(watch_, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&on_socket)), this,
                          nullptr);
    g_source_attach(watch_, nullptr);
  }
}

HttpPeer::~HttpPeer() {
  if (watch_) {
    g_source_destroy(watch_);
    g_source_unref(watch_);
  }
  if (disconnected_handler_) g_signal_handler_disconnect(msg_, disconnected_handler_);
  g_object_unref(msg_);
}

void HttpPeer::deliver(const std::string& line) {
  static const std::string kOut = "{\"out\":";
  if (line.compare(0, kOut.size(), kOut) == 0) {
    if (!out_.empty()) out_ += ',';
    out_ += line.substr(kOut.size(), line.size() - kOut.size() - 1);
    return;
  }
  // The last line, {"exit":N,...}: the answer is the out values and it.
  Json last = parse(line);
  const int exit_code = static_cast<int>(get_number(last.get(), "exit", kExitFailed));
  set_json_response(msg_, exit_code == kExitUsage ? SOUP_STATUS_BAD_REQUEST : SOUP_STATUS_OK,
                    "{\"out\":[" + out_ + "]," + line.substr(1));
  release();
}

void HttpPeer::on_disconnected(SoupServerMessage*, gpointer data) {
  auto* self = static_cast<HttpPeer*>(data);
  self->paused_ = false;  // nothing more goes out on a closed connection
  self->caller_gone();
}

// Readable while waiting: the caller has hung up (end of stream), or sent its
// next request early, which is left for libsoup and no longer watched.
gboolean HttpPeer::on_socket(GSocket* socket, GIOCondition, gpointer data) {
  auto* self = static_cast<HttpPeer*>(data);
  const Peeked peeked = peek_socket(socket);
  if (peeked == Peeked::nothing) return G_SOURCE_CONTINUE;
  g_source_unref(self->watch_);
  self->watch_ = nullptr;
  if (peeked == Peeked::end) {
    // An answer no one reads lets libsoup finish the message.
    set_json_response(self->msg_, SOUP_STATUS_OK, "{\"out\":[],\"exit\":1,\"error\":\"gone\"}");
    self->caller_gone();
  }
  return G_SOURCE_REMOVE;
}

void HttpPeer::caller_gone() {
  mark_gone();
  release();
}

void HttpPeer::release() {
  if (watch_) {
    g_source_destroy(watch_);
    g_source_unref(watch_);
    watch_ = nullptr;
  }
  if (paused_) unpause_message(msg_);
  paused_ = false;
  if (disconnected_handler_) g_signal_handler_disconnect(msg_, disconnected_handler_);
  disconnected_handler_ = 0;
  if (done_) std::exchange(done_, nullptr)(*this);
}

}  // namespace thingsim
