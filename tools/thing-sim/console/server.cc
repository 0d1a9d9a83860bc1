// The console's HTTP server: the checks, the page, the API and the live socket.
#include "server.hh"

#include <gio/gio.h>

#include <vector>

#include "api_command.hh"
#include "cli.hh"
#include "guard.hh"
#include "responses.hh"
#include "rpc-port-service.hh"
#include "time_text.hh"

namespace thingsim {
namespace {

// A call's body holds one request body, JSON-escaped: room for the frame's
// worth of text, escaped.
constexpr goffset kMaxCallBody = 2 * static_cast<goffset>(rpcport::kMaxFrameSize) + 4096;
// What a page that opens gets of the log so far: the newest events, this many at most.
constexpr std::size_t kReplayEvents = 2000;
// Counted over text_line alone. The newest event is replayed even when it is larger than this by
// itself.
constexpr std::size_t kReplayBytes = 8u * 1024u * 1024u;

// One sent request as the pages see it. Members that depend on an answer are left out until they
// apply: answered_time while answered_at is 0, exit while exit_code is negative, and result unless
// exit_code is 0. A reader has to test for presence, not for a default.
Json history_json(const SentRequest& r) {
  Json o = new_object();
  cJSON_AddNumberToObject(o.get(), "req_id", r.req_id);
  cJSON_AddNumberToObject(o.get(), "app", static_cast<double>(r.app));
  cJSON_AddNumberToObject(o.get(), "type", r.type);
  add_text(o.get(), "uri", r.uri);
  cJSON_AddNumberToObject(o.get(), "uri_size", static_cast<double>(r.uri_size));
  add_text(o.get(), "body", r.body);
  cJSON_AddNumberToObject(o.get(), "body_size", static_cast<double>(r.body_size));
  cJSON_AddStringToObject(o.get(), "time", utc_text(r.sent_at, true).c_str());
  if (r.answered_at) cJSON_AddStringToObject(o.get(), "answered_time", utc_text(r.answered_at, true).c_str());
  if (r.exit_code >= 0) cJSON_AddNumberToObject(o.get(), "exit", r.exit_code);
  if (!r.error.empty()) cJSON_AddStringToObject(o.get(), "error", r.error.c_str());
  if (r.exit_code == 0) cJSON_AddBoolToObject(o.get(), "result", r.result);
  // An answer that does not parse as JSON goes out as payload_raw text, so the member's name tells
  // which of the two it is.
  if (!r.answer.empty()) add_parsed(o.get(), "payload", r.answer);
  return o;
}

Json limits_json(const RecordLimits& limits) {
  Json o = new_object();
  cJSON_AddNumberToObject(o.get(), "events", static_cast<double>(limits.events));
  cJSON_AddNumberToObject(o.get(), "bytes", static_cast<double>(limits.bytes));
  return o;
}

// Connections the kernel completes before they are accepted. libsoup's own
// socket listens with GLib's default of 10: a burst beyond it (a page's own
// requests beside many slow connections) waits out the client's SYN retries,
// a second and more each.
constexpr int kListenBacklog = 1024;

// Returns a bound, listening socket that the caller must unref, or null with err set. TRUE in the
// bind allows the address to be reused, so a restart is not held up by connections of the last run
// still in TIME_WAIT.
GSocket* listening_socket(GSocketAddress* addr, GError** err) {
  GSocket* socket = g_socket_new(g_socket_address_get_family(addr), G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, err);
  if (!socket) return nullptr;
  // Must come before g_socket_listen, which hands the backlog to the kernel; set later it has no
  // effect.
  g_socket_set_listen_backlog(socket, kListenBacklog);
  if (g_socket_bind(socket, addr, TRUE, err) && g_socket_listen(socket, err)) return socket;
  g_object_unref(socket);
  return nullptr;
}

// How long a page may wait to learn of dropped events: the drops of a flood
// go to the pages once a second, not with every event.
constexpr guint kDroppedStateMs = 1000;

}  // namespace

// The three pointers are borrowed and never deleted here, so what they point to must outlive the
// console.
ConsoleServer::ConsoleServer(SimService* service, Commands* commands, PeerRegistry* peers)
    : service_(service), commands_(commands), peers_(peers) {}

// The pending sources go first, since each holds this as a bare pointer and would run on a
// destroyed object. The calls and the deadlines, which were made on the server's messages and on
// the server, go before the server itself is released.
ConsoleServer::~ConsoleServer() {
  if (state_source_) g_source_remove(state_source_);
  if (dropped_source_) g_source_remove(dropped_source_);
  if (reap_source_) g_source_remove(reap_source_);
  calls_.clear();
  done_calls_.clear();
  deadlines_.reset();
  if (server_) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
}

// The token is settled before the server exists, so a failure there leaves nothing to undo. A
// later failure leaves server_ set, and the destructor releases it.
bool ConsoleServer::listen(const ConsoleOptions& options, std::string* error) {
  const HttpAddress& at = options.at;
  token_ = options.token.empty() ? new_token() : options.token;
  if (token_.empty()) {
    *error = "no random access token could be made (/dev/urandom)";
    return false;
  }
  at_ = at;
  server_ = soup_server_new("server-header", "orvane-thing-sim", nullptr);
  deadlines_ = std::make_unique<HttpDeadlines>(server_, options.idle_timeout_s, options.request_timeout_s);
  soup_server_add_early_handler(server_, nullptr, &ConsoleServer::on_early, this, nullptr);
  soup_server_add_handler(server_, nullptr, &ConsoleServer::on_request, this, nullptr);
  // libsoup picks the handler with the longest matching path, so the one for "/" would not see
  // /api/live. Registered here as well, on_request runs its checks before the WebSocket handshake
  // is completed.
  soup_server_add_handler(server_, "/api/live", &ConsoleServer::on_request, this, nullptr);
  soup_server_add_websocket_handler(server_, "/api/live", nullptr, nullptr, &ConsoleServer::on_websocket,
                                    this, nullptr);
  // Null when the text is no IP literal. err then stays null too, which is why the message below
  // falls back to "not an address".
  GSocketAddress* addr = g_inet_socket_address_new_from_string(at.ip.c_str(), at.port);
  GError* err = nullptr;
  GSocket* socket = addr ? listening_socket(addr, &err) : nullptr;
  const bool ok = socket && soup_server_listen_socket(server_, socket, static_cast<SoupServerListenOptions>(0), &err);
  if (socket) g_object_unref(socket);
  if (addr) g_object_unref(addr);
  if (!ok) {
    *error = "cannot serve the console on " + at.url_host() + ":" + std::to_string(at.port) + ": " +
             (err ? err->message : "not an address");
    if (err) g_error_free(err);
    return false;
  }
  // Asked of the server because port 0 lets the kernel choose: if it picks 41873, port_ becomes
  // 41873, and both url() and the Host check use that number.
  GSList* uris = soup_server_get_uris(server_);
  port_ = uris ? static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data))) : at.port;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return true;
}

std::string ConsoleServer::url() const {
  return "http://" + at_.url_host() + ":" + std::to_string(port_) + "/?token=" + token_;
}

// Runs twice for a request that is let through, in on_early and again in on_request, so it must
// stay free of side effects. The checks on the body come after the token, so only a caller with
// the token learns of the size limit. *status is written even when the answer is "", and means
// nothing then.
std::string ConsoleServer::refusal(SoupServerMessage* msg, GHashTable* query, guint* status) const {
  SoupMessageHeaders* h = soup_server_message_get_request_headers(msg);
  const char* host = soup_message_headers_get_one(h, "Host");
  *status = SOUP_STATUS_FORBIDDEN;
  if (!host_allowed(at_, port_, host))
    return "this console answers only as " + at_.url_host() + ":" + std::to_string(port_);
  if (!origin_allowed(soup_message_headers_get_one(h, "Origin"), host))
    return "a request from another origin is refused";
  // The query's token wins: a wrong one there is refused even if the Authorization header carries
  // the right one.
  const char* token = query ? static_cast<const char*>(g_hash_table_lookup(query, "token")) : nullptr;
  if (!token) token = token_of_authorization(soup_message_headers_get_one(h, "Authorization"));
  if (!token) {
    *status = SOUP_STATUS_UNAUTHORIZED;
    return "the access token is missing: open the address that serve printed";
  }
  if (!token_matches(token_, token)) return "wrong access token";
  // A chunked body declares no length, so the limit below could not be applied before reading it.
  if (soup_message_headers_get_encoding(h) == SOUP_ENCODING_CHUNKED) {
    *status = SOUP_STATUS_LENGTH_REQUIRED;
    return "a body needs a Content-Length";
  }
  // A body of exactly kMaxCallBody bytes still passes. A request without a Content-Length counts
  // as 0, as a plain GET does.
  if (soup_message_headers_get_content_length(h) > kMaxCallBody) {
    *status = SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE;
    return "the body is larger than a call may be (" + std::to_string(kMaxCallBody) + " bytes)";
  }
  return "";
}

// Runs first, on the headers alone. libsoup would read a refused request's
// body whole before answering, however long; the connection is taken from
// it instead, answered and closed, so nothing of the body is ever read.
void ConsoleServer::on_early(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query,
                             gpointer data) {
  auto* self = static_cast<ConsoleServer*>(data);
  // Added before the checks, so that refusals carry the headers as well.
  add_safety_headers(msg);
  guint status = 0;
  const std::string why = self->refusal(msg, query, &status);
  // With no status set, libsoup reads the body and goes on to on_request.
  if (why.empty()) return;
  self->deadlines_->released(msg);
  refuse_and_close(msg, status, why + "\n");
}

// Called once the body has been read, which is what lets command() take it whole. /api/live is let
// go before the method is looked at, and HEAD takes the same path as GET.
void ConsoleServer::on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                               gpointer data) {
  auto* self = static_cast<ConsoleServer*>(data);
  guint status = 0;
  const std::string why = self->refusal(msg, query, &status);
  if (!why.empty()) return set_text_response(msg, status, why + "\n");
  const std::string method = soup_server_message_get_method(msg);
  const std::string p = path;
  // Left unanswered, so that libsoup goes on with the WebSocket handshake.
  if (p == "/api/live") return;
  if (p == "/api/command") {
    if (method != "POST") return set_text_response(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "POST a command\n");
    return self->command(msg);
  }
  if (method != "GET" && method != "HEAD")
    return set_text_response(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "only GET here\n");
  if (p == "/api/state") return set_json_response(msg, SOUP_STATUS_OK, to_line(self->state_json().get()));
  self->serve_page(msg, path);
}

// Maps "/" to index.html and "/x.js" to "x.js". A name with a further slash, such as "a/x.js", is
// never looked up, and an empty resource counts as missing: both get a 404.
void ConsoleServer::serve_page(SoupServerMessage* msg, const char* path) {
  const std::string p = path;
  const std::string name = p == "/" ? "index.html" : p.substr(1);
  std::string text = name.find('/') == std::string::npos ? resource_text(name) : "";
  if (text.empty()) return set_text_response(msg, SOUP_STATUS_NOT_FOUND, "no such page\n");
  // The page names its script and style with the token, so they load too.
  for (std::size_t at; name == "index.html" && (at = text.find("@TOKEN@")) != std::string::npos;)
    text.replace(at, 7, token_);
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  // Copied, because text is a local that is gone before libsoup writes the response.
  soup_server_message_set_response(msg, content_type_of(name), SOUP_MEMORY_COPY, text.data(), text.size());
}

// Turns the body into a command and hands it to Commands with a peer that may outlive this
// function. A body that yields no command is answered here with status 400, and no peer is made.
void ConsoleServer::command(SoupServerMessage* msg) {
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // Parsed by length, as the bytes need not end in a NUL. An empty body gives a null call, which
  // fails the object test below like an array or a number would.
  Json call(size ? cJSON_ParseWithLength(data, size) : nullptr);
  g_bytes_unref(bytes);
  std::string error;
  Json cmd = cJSON_IsObject(call.get()) ? console_command(call.get(), &error) : nullptr;
  if (!cJSON_IsObject(call.get())) error = "a call is one JSON object";
  if (!cmd) {
    Json answer = new_object();
    add_item(answer.get(), "out", Json(cJSON_CreateArray()));
    cJSON_AddNumberToObject(answer.get(), "exit", kExitUsage);
    cJSON_AddStringToObject(answer.get(), "error", error.c_str());
    return set_json_response(msg, SOUP_STATUS_BAD_REQUEST, to_line(answer.get()));
  }
  // When the peer reports that it is done, it is still running its own code, so it is only moved
  // to done_calls_ and freed later by on_reap. One idle source serves however many calls finish
  // before it runs.
  auto peer = std::make_unique<HttpPeer>(peers_, msg, [this](HttpPeer& done) {
    auto it = calls_.find(done.id());
    if (it == calls_.end()) return;
    done_calls_[done.id()] = std::move(it->second);
    calls_.erase(it);
    if (!reap_source_) reap_source_ = g_idle_add(&ConsoleServer::on_reap, this);
  });
  HttpPeer& ref = *peer;
  // Stored before handle, because a command may finish inside it and the callback has to find the
  // peer in calls_. ref stays good through the moves, which pass on the pointer and leave the
  // object in place.
  calls_[peer->id()] = std::move(peer);
  // cmd is freed when this function returns, even if the call is still open.
  commands_->handle(ref, cmd.get());
}

// Calls are freed from an idle callback, never from inside their own handlers.
gboolean ConsoleServer::on_reap(gpointer data) {
  auto* self = static_cast<ConsoleServer*>(data);
  // Cleared first, so the next finished call schedules a new source and the destructor does not
  // remove one that has already gone.
  self->reap_source_ = 0;
  self->done_calls_.clear();
  return G_SOURCE_REMOVE;
}

void ConsoleServer::on_websocket(SoupServer*, SoupServerMessage* msg, const char*,
                                 SoupWebsocketConnection* conn, gpointer data) {
  // on_request has let only a request that passed every check come this far.
  auto* self = static_cast<ConsoleServer*>(data);
  self->deadlines_->released(msg);
  const std::deque<RecordedPtr>& events = self->service_->record().events();
  std::vector<RecordedPtr> replay;
  std::size_t bytes = 0;
  // Walks from the newest event back until either limit is met. With text lines of 5, 2 and 3 MiB,
  // oldest first, the sum goes 3, 5, 10: the third passes 8 MiB, so only the 2 and 3 MiB events
  // are replayed.
  for (auto it = events.rbegin(); it != events.rend() && replay.size() < kReplayEvents; ++it) {
    bytes += (*it)->text_line.size();
    if (bytes > kReplayBytes && !replay.empty()) break;
    replay.push_back(*it);
  }
  std::vector<RecordedPtr> oldest_first(replay.rbegin(), replay.rend());
  // The state and the replay are taken in one main-loop callback, so no event can be recorded
  // between them and the page's joining. The last argument counts the whole record, not just what
  // is replayed.
  self->live_.add(conn, to_line(self->state_json().get()), oldest_first, events.size());
}

// Compares the record's drops with the number last shown and starts at most one timer: 5000 drops
// within a second lead to one new state.
void ConsoleServer::recorded(const RecordedPtr& event) {
  live_.event(event);
  if (service_->record().dropped_events() != dropped_shown_ && !dropped_source_)
    dropped_source_ = g_timeout_add(kDroppedStateMs, &ConsoleServer::on_dropped, this);
}

gboolean ConsoleServer::on_dropped(gpointer data) {
  auto* self = static_cast<ConsoleServer*>(data);
  self->dropped_source_ = 0;
  // Goes through state_changed rather than sending directly, so it merges with a flush that is
  // already pending.
  self->state_changed();
  return G_SOURCE_REMOVE;
}

// Any number of changes before the loop comes round give one message, built at the flush and so
// showing the last of them. The default priority, above that of ordinary idle work, keeps a busy
// loop from putting it off for long.
void ConsoleServer::state_changed() {
  if (!state_source_)
    state_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &ConsoleServer::on_flush_state, this, nullptr);
}

gboolean ConsoleServer::on_flush_state(gpointer data) {
  auto* self = static_cast<ConsoleServer*>(data);
  self->state_source_ = 0;
  // Noted here for every state sent, whatever caused it, so that recorded() starts a timer only
  // for drops the pages have not been told of.
  self->dropped_shown_ = self->service_->record().dropped_events();
  self->live_.state(to_line(self->state_json().get()));
  return G_SOURCE_REMOVE;
}

// Builds the whole state anew on each call, for /api/state, for a page that joins and for each
// flush. Each release() hands the item to the array that now owns it.
Json ConsoleServer::state_json() const {
  Json state = new_object();
  add_item(state.get(), "service", commands_->service_json());
  Json apps(cJSON_CreateArray());
  for (const auto& entry : service_->apps())
    cJSON_AddItemToArray(apps.get(), Commands::app_json(entry.second).release());
  add_item(state.get(), "apps", std::move(apps));
  Json history(cJSON_CreateArray());
  for (const SentRequest& r : service_->history())
    cJSON_AddItemToArray(history.get(), history_json(r).release());
  add_item(state.get(), "history", std::move(history));
  add_item(state.get(), "resources", service_->resources().json());
  // The events still kept, not all ever recorded; those that went are under "dropped".
  cJSON_AddNumberToObject(state.get(), "event_count", static_cast<double>(service_->record().events().size()));
  add_item(state.get(), "dropped", service_->record().dropped_json());
  add_item(state.get(), "limits", limits_json(service_->record().limits()));
  cJSON_AddNumberToObject(state.get(), "pages", static_cast<double>(live_.pages()));
  return state;
}

}  // namespace thingsim
