// The caller of a command over HTTP.
#include "http_peer.hh"

#include <utility>

#include "cli.hh"

namespace thingsim {

void set_json_response(SoupServerMessage* msg, guint status, const std::string& json) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, json.data(), json.size());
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
}

HttpPeer::~HttpPeer() {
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
  self->mark_gone();
  self->release();
}

void HttpPeer::release() {
  if (paused_) unpause_message(msg_);
  paused_ = false;
  if (disconnected_handler_) g_signal_handler_disconnect(msg_, disconnected_handler_);
  disconnected_handler_ = 0;
  if (done_) std::exchange(done_, nullptr)(*this);
}

}  // namespace thingsim
