// The console's live sockets with their bounded queues.
#include "live.hh"

#include <cjson/cJSON.h>

#include "heap_trim.hh"
#include "json_util.hh"

namespace thingsim {

namespace {

void on_gone_closed(SoupWebsocketConnection*, gpointer) { trim_heap_soon(); }

void on_refused_closed(SoupWebsocketConnection* conn, gpointer) { g_object_unref(conn); }

}  // namespace

// Feeds each open page from its own queue. add, event and state put text into a Client and call
// flush, which sends numbered messages until the window is full; an ack arriving in on_message
// opens the window and flushes again. Clients are reached by id rather than by a kept pointer,
// because a send can close a socket and so free its Client. drop is the one way out, whether the
// page closed, fell behind or the hub is ending.
LiveHub::~LiveHub() {
  for (std::uint64_t id : ids()) drop(id, "the simulator stops");
}

bool LiveHub::add(SoupWebsocketConnection* conn, const std::string& state, const std::vector<RecordedPtr>& replay,
                  std::size_t total) {
  if (clients_.size() >= kMaxPages) {
    // Held until the close is done: libsoup lets go of it after this call.
    g_object_ref(conn);
    g_signal_connect(conn, "closed", G_CALLBACK(on_refused_closed), nullptr);
    soup_websocket_connection_close(conn, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION,
                                    ("too many pages are open (" + std::to_string(kMaxPages) +
                                     " at most): close one, then reload this one").c_str());
    return false;
  }
  auto c = std::make_unique<Client>();
  c->hub = this;
  c->id = next_id_++;
  c->conn = static_cast<SoupWebsocketConnection*>(g_object_ref(conn));
  c->state = state;
  c->replay = true;
  c->replay_total = total;
  for (const RecordedPtr& r : replay) {
    c->backlog.push_back(r);
    c->backlog_bytes += r->text_line.size();
  }
  // Pages send acks only: a small limit keeps a hostile one from filling memory.
  soup_websocket_connection_set_max_incoming_payload_size(conn, 4096);
  soup_websocket_connection_set_keepalive_interval(conn, 15);
  c->message_handler = g_signal_connect(conn, "message", G_CALLBACK(on_message), c.get());
  c->closed_handler = g_signal_connect(conn, "closed", G_CALLBACK(on_closed), c.get());
  const std::uint64_t id = c->id;
  clients_[id] = std::move(c);
  flush(id);
  return true;
}

// A copy, so that callers can drop clients while they loop.
std::vector<std::uint64_t> LiveHub::ids() const {
  std::vector<std::uint64_t> ids;
  for (auto& entry : clients_) ids.push_back(entry.first);
  return ids;
}

LiveHub::Client* LiveHub::find(std::uint64_t id) {
  auto it = clients_.find(id);
  return it == clients_.end() ? nullptr : it->second.get();
}

// Sending may close a socket at once; each page is looked up again.
void LiveHub::event(const RecordedPtr& event) {
  for (std::uint64_t id : ids()) {
    Client* c = find(id);
    if (!c) continue;
    c->backlog.push_back(event);
    c->backlog_bytes += event->text_line.size();
    if (c->backlog_bytes > kMaxBacklog)
      drop(id, "the page did not keep up with the events");
    else
      flush(id);
  }
}

// Overwrites a state still waiting, so a slow page skips the states in between and gets the
// newest.
void LiveHub::state(const std::string& state) {
  for (std::uint64_t id : ids()) {
    if (Client* c = find(id)) c->state = state;
    flush(id);
  }
}

// Sends what the window allows: the state first, then events in batches.
void LiveHub::flush(std::uint64_t id) {
  for (Client* c = find(id); c && c->sent - c->acked < kWindow; c = find(id)) {
    std::string text = next_message(*c);
    if (text.empty()) return;
    c->sent++;
    // libsoup refuses a text frame that is not UTF-8 (and loses it): the
    // lines are made so, and this holds it should one ever not be.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) text = valid_utf8(text);
    soup_websocket_connection_send_text(c->conn, text.c_str());
  }
}

// The next message for the page, numbered; "" when nothing waits.
std::string LiveHub::next_message(Client& c) {
  {
    if (c.state.empty() && c.backlog.empty()) return "";
    const std::string n = std::to_string(c.sent + 1);
    if (!c.state.empty()) {
      std::string text = "{\"type\":\"state\",\"n\":" + n + "," + c.state.substr(1);
      c.state.clear();
      return text;
    }
    std::string text = "{\"type\":\"events\",\"n\":" + n;
    if (c.replay) text += ",\"replay\":true,\"total\":" + std::to_string(c.replay_total);
    c.replay = false;
    text += ",\"events\":[";
    for (bool first = true; !c.backlog.empty() && (first || text.size() < kBatchBytes); first = false) {
      if (!first) text += ',';
      text += c.backlog.front()->text_line;
      c.backlog_bytes -= c.backlog.front()->text_line.size();
      c.backlog.pop_front();
    }
    return text + "]}";
  }
}

void LiveHub::on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
  auto* c = static_cast<Client*>(data);
  if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
  gsize size = 0;
  const char* text = static_cast<const char*>(g_bytes_get_data(message, &size));
  cJSON* msg = cJSON_ParseWithLength(text, size);
  const cJSON* n = cJSON_GetObjectItemCaseSensitive(msg, "n");
  const cJSON* t = cJSON_GetObjectItemCaseSensitive(msg, "type");
  // An ack never runs ahead of what was sent, nor goes back.
  if (cJSON_IsString(t) && std::string(t->valuestring) == "ack" && cJSON_IsNumber(n) &&
      n->valuedouble >= static_cast<double>(c->acked) && n->valuedouble <= static_cast<double>(c->sent))
    c->acked = static_cast<std::uint64_t>(n->valuedouble);
  // Text that is not JSON gives a null msg, which the lookups above and this call accept.
  cJSON_Delete(msg);
  c->hub->flush(c->id);
}

void LiveHub::on_closed(SoupWebsocketConnection*, gpointer data) {
  auto* c = static_cast<Client*>(data);
  c->hub->drop(c->id, nullptr);
}

void LiveHub::drop(std::uint64_t id, const char* reason) {
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  std::unique_ptr<Client> c = std::move(it->second);
  clients_.erase(it);
  g_signal_handler_disconnect(c->conn, c->message_handler);
  g_signal_handler_disconnect(c->conn, c->closed_handler);
  if (reason && soup_websocket_connection_get_state(c->conn) == SOUP_WEBSOCKET_STATE_OPEN) {
    g_signal_connect(c->conn, "closed", G_CALLBACK(on_gone_closed), nullptr);
    soup_websocket_connection_close(c->conn, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, reason);
  }
  g_object_unref(c->conn);
  c.reset();
  trim_heap_soon();
}

}  // namespace thingsim
