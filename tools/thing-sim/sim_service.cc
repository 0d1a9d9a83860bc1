/*
 * Plays the service side of the connection: it answers the calls of applications, sends them
 * requests and registration events, and records what happens. A received call goes through
 * on_request(), which decodes it, lets answer() apply it, sends the reply, records the event and,
 * for a response, completes the waiting request. pending_ holds the requests still waiting and
 * history_ the recent ones, answered or not. While the service lives, a request leaves pending_
 * through take_pending(), whether a response, a timeout, a cancel or a disconnect ends it, so its
 * caller hears at most one outcome.
 */
#include "sim_service.hh"

#include <cstring>
#include <utility>

#include "heap_trim.hh"
#include "messages.hh"
#include "methods.hh"
#include "time_text.hh"

namespace thingsim {
Json delegate_json(const ovwire::Delegate& d) {
  Json o = new_object();
  cJSON_AddNumberToObject(o.get(), "id", d.id);
  cJSON_AddNumberToObject(o.get(), "sequence", d.sequence);
  cJSON_AddBoolToObject(o.get(), "one_shot", d.one_shot);
  return o;
}

namespace {

// Why the facility could not send to an application, in words.
std::string send_error_text(int rc) {
  switch (rc) {
    case RPC_PORT_ERROR_IO_ERROR: return "its connection is gone or closing";
    case RPC_PORT_ERROR_OUT_OF_MEMORY: return "out of memory";
    case RPC_PORT_ERROR_INVALID_PARAMETER: return "the event is over the frame limit";
    default: return "an unexpected failure of the facility (code " + std::to_string(rc) + ")";
  }
}

// The size of a parcel's bytes on the wire, or 0 when unknown.
std::size_t parcel_size(rpc_port_parcel_h parcel) {
  const void* raw = nullptr;
  size_t size = 0;
  // A null parcel also counts as 0, so it passes the frame limit check in send_request() and is
  // then reported by send_and_release() as out of memory.
  return parcel && rpc_port_parcel_get_raw(parcel, &raw, &size) == RPC_PORT_ERROR_NONE ? size : 0;
}

// Sends a parcel made by the codec and releases it.
int send_and_release(rpcport::Connection& c, rpc_port_parcel_h parcel, bool callback_port) {
  // The codec's parcel belongs to this function from here on: the caller must not touch it again,
  // whether or not the send succeeds.
  if (!parcel) return RPC_PORT_ERROR_OUT_OF_MEMORY;
  int rc = callback_port ? c.send_callback(parcel) : c.send_main(parcel);
  rpc_port_parcel_destroy(parcel);
  return rc;
}

// What the history keeps, small enough to go to every page at each change:
// the latest requests, each URI's first 4 KiB and each body's first 16 KiB.
constexpr std::size_t kHistoryLength = 50;
constexpr std::size_t kHistoryUri = 4 * 1024;
// With these limits the URI, body and answer texts held for 50 requests come to at most 50 * (4 +
// 16 + 16) KiB = 1800 KiB.
constexpr std::size_t kHistoryBody = 16 * 1024;

// The first line of /proc/PID/NAME, up to a NUL or a newline; "" when it cannot be read.
std::string proc_text(pid_t pid, const char* name) {
  gchar* text = nullptr;
  gsize size = 0;
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  if (pid <= 0 || !g_file_get_contents(path.c_str(), &text, &size, nullptr)) return "";
  // The arguments in cmdline are separated by NULs, so stopping at the first one leaves argv[0].
  // The length is bounded by size, and without a newline the find() below gives npos, which keeps
  // the whole text.
  std::string first(text, strnlen(text, size));
  g_free(text);
  return first.substr(0, first.find('\n'));
}

// The program name a process runs under (its argv[0] without the folder, or
// else the name its thread took), to tell applications apart on sight; any
// bytes, "" when none can be read.
std::string program_name(pid_t pid) {
  const std::string argv0 = proc_text(pid, "cmdline");
  const std::size_t slash = argv0.rfind('/');
  // For "/opt/app/demo" the last slash is at index 8, so the name is "demo". An empty argv[0], as
  // kernel threads have, falls through to comm.
  if (!argv0.empty()) return slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
  return proc_text(pid, "comm");
}

// The kinds of event after which the applications' list reads otherwise.
bool changes_apps(const std::string& kind) {
  // The kind alone decides, so a registration call that was refused with a nonzero result also
  // announces a change, although the list is the same.
  return kind == "connect" || kind == "disconnect" || kind == "set_request_cb" ||
         kind == "unset_request_cb" || kind == "set_cloud_reg_status_cb" ||
         kind == "unset_cloud_reg_status_cb";
}

// The members of an event that carry its payload, copied for the request's caller.
void copy_payload(const cJSON* event, cJSON* answer) {
  // These are the names add_parsed() can produce for "payload": the parsed value, or the raw text
  // with its exact bytes beside it when that text is not clean UTF-8. Names the event lacks are
  // skipped.
  for (const char* key : {"payload", "payload_raw", "payload_raw_bytes"})
    if (const cJSON* item = cJSON_GetObjectItemCaseSensitive(event, key))
      add_item(answer, key, Json(cJSON_Duplicate(item, true)));
}

// Allocated for each timeout and freed by the source's destroy notify, whichever way the source
// ends. It carries the request's number rather than a pointer to the entry, which may be erased
// first.
struct TimeoutContext {
  SimService* service;
  std::int32_t req_id;
};

}  // namespace

// record_ is built from the member settings_ because the parameter has been moved from by then;
// settings_ must therefore stay declared before record_.
SimService::SimService(std::string app_id, ServiceSettings settings, ChangeSink* sink)
    : app_id_(std::move(app_id)), settings_(std::move(settings)), sink_(sink), record_(settings_.record) {}

SimService::~SimService() {
  // Pending requests end with the service; their timeouts must not fire on it.
  for (auto& entry : pending_)
    if (entry.second.timeout_source) g_source_remove(entry.second.timeout_source);
  // The callers' done functions are dropped here without being called.
  pending_.clear();
  // Closing the connections may still report disconnects: record nothing more.
  sink_ = nullptr;
  // Released in the body, not with the members: a disconnect reported while it closes runs
  // on_disconnect(), which uses apps_, resources_ and record_, and these must still be alive.
  service_.reset();
}

bool SimService::start(const std::string& dir, std::string* error) {
  rpcport::Service::Handlers h;
  // The handlers capture this, so the object must outlive service_ and must not move while it
  // listens.
  h.on_connect = [this](rpcport::Connection& c) { on_connect(c); };
  h.on_request = [this](rpcport::Connection& c, rpc_port_parcel_h p) { on_request(c, p); };
  h.on_disconnect = [this](rpcport::Connection& c) { on_disconnect(c); };
  int rc = 0;
  service_ = rpcport::Service::listen(app_id_, "ov_resource", std::move(h), nullptr, &rc, dir);
  if (!service_) {
    *error = listen_failure(dir, app_id_, rc);
    return false;
  }
  return true;
}

std::string SimService::socket_path() const { return service_ ? service_->path() : ""; }

Json SimService::new_event(const char* kind, std::uint64_t app) {
  Json e = new_object();
  // Making an event uses up a sequence number, so each one made should also be recorded, or the
  // log shows a gap.
  cJSON_AddNumberToObject(e.get(), "seq", static_cast<double>(next_seq_++));
  cJSON_AddStringToObject(e.get(), "time", utc_text(g_get_real_time(), true).c_str());
  cJSON_AddStringToObject(e.get(), "kind", kind);
  cJSON_AddNumberToObject(e.get(), "app", static_cast<double>(app));
  return e;
}

void SimService::record_event(const char* kind, cJSON* event) {
  const std::uint64_t app = static_cast<std::uint64_t>(get_number(event, "app", 0));
  // The table is updated before the texts are cleared below, because it takes the payload's
  // original size from the first of them. add_json_text() has put the payload there for both
  // kinds.
  const std::string k = kind;
  // A call that could not be read whole names no resource.
  if ((k == "notify" || k == "response") && cJSON_HasObjectItem(event, "uri"))
    resources_.update(app, get_string(event, "uri"), cJSON_GetObjectItemCaseSensitive(event, "payload"),
                      texts_.empty() ? 0 : texts_.front().second.size(), kind, get_string(event, "time"),
                      static_cast<std::uint64_t>(get_number(event, "seq", 0)));
  // Printed before the "_text" members are added, so this short line lacks the original texts
  // while the second rendering passed to record_.add() has them. Swapping the two steps would put
  // every payload in the short line twice.
  std::string line = to_line(event);
  for (const auto& text : texts_) thingsim::add_text(event, text.first.c_str(), text.second);
  texts_.clear();
  const std::uint64_t dropped = record_.dropped_events();
  RecordedPtr r = record_.add(kind, app, std::move(line), to_line(event));
  // The count differs only when adding this event pushed older ones out, which is when there is
  // freed memory worth giving back.
  if (record_.dropped_events() != dropped) trim_heap_soon();
  if (sink_) sink_->recorded(r);
  if (changes_apps(k)) changed();
}

void SimService::add_json_text(cJSON* event, const char* key, const std::string& text) {
  add_parsed(event, key, text);
  // texts_ belongs to the one event being built: record_event() must run for it before another
  // event is started, or its texts would end up in the wrong one.
  texts_.emplace_back(std::string(key) + "_text", text);
}

void SimService::on_connect(rpcport::Connection& c) {
  const rpcport::PeerCredentials& cred = c.credentials();
  Json e = new_event("connect", c.id());
  cJSON_AddNumberToObject(e.get(), "pid", cred.pid);
  cJSON_AddNumberToObject(e.get(), "uid", cred.uid);
  cJSON_AddNumberToObject(e.get(), "gid", cred.gid);
  cJSON_AddBoolToObject(e.get(), "accepted", !settings_.reject);
  // A rejected connection is recorded but gets no entry in apps_, which is how on_request() and
  // on_disconnect() later know to ignore it.
  if (settings_.reject) {
    c.reject();
  } else {
    App app;
    app.id = c.id();
    // A borrowed pointer: the entry must go when the connection does, which on_disconnect() sees
    // to.
    app.connection = &c;
    app.credentials = cred;
    app.connected_since = g_get_real_time();
    app.name = program_name(cred.pid);
    apps_[app.id] = app;
    c.accept();
  }
  record_event("connect", e.get());
}

void SimService::on_disconnect(rpcport::Connection& c) {
  auto it = apps_.find(c.id());
  if (it == apps_.end()) return;  // a rejected connection was never an application
  apps_.erase(it);
  resources_.forget(c.id());
  record_event("disconnect", new_event("disconnect", c.id()).get());
  // The numbers are collected first because finish_pending() erases from pending_ and runs
  // callers' code, either of which could upset a loop over the map.
  std::vector<std::int32_t> orphans;
  for (const auto& entry : pending_)
    if (entry.second.app == c.id()) orphans.push_back(entry.first);
  for (std::int32_t id : orphans)
    finish_pending(id, 1, "the application went away before answering request " + std::to_string(id));
}

std::int32_t SimService::result_for(std::int32_t method) const {
  // The table maps a method id to the result it should fail with. A method without an entry
  // succeeds with 0.
  auto it = settings_.fail.find(method);
  return it == settings_.fail.end() ? 0 : it->second;
}

void SimService::on_request(rpcport::Connection& c, rpc_port_parcel_h parcel) {
  auto it = apps_.find(c.id());
  if (it == apps_.end()) return;
  ovwire::Request r;
  const MethodInfo* m = nullptr;
  // m stays null both for bytes that do not decode and for an id outside the method table; either
  // way the event is "unknown" and the reply is -1.
  if (ovwire::decode_request(parcel, &r)) m = method_by_id(r.method);
  Json e = new_event(m ? m->kind : "unknown", c.id());
  rpc_port_parcel_h reply = nullptr;
  if (!m) {
    cJSON_AddNumberToObject(e.get(), "method", r.method);
    reply = ovwire::make_int_reply(-1);
  } else if (!r.complete) {
    // A well-behaved service refuses a call it cannot read whole.
    cJSON_AddBoolToObject(e.get(), "malformed", true);
    // The refusal has to have the shape the caller reads: this method returns a bool, so it gets
    // false rather than -1.
    reply = r.method == ovwire::kIsUpdateReady ? ovwire::make_bool_reply(false)
                                               : ovwire::make_int_reply(-1);
  } else {
    reply = answer(it->second, r, e.get());
  }
  send_and_release(c, reply, false);
  record_event(m ? m->kind : "unknown", e.get());
  // Comes last so that the event is in the log before the caller's done function runs, and because
  // answer() still needs the pending entry to fill in a missing URI.
  if (m && r.complete && r.method == ovwire::kSendResponse) complete_response(r, e.get());
}

// Applies one well-formed call, adds its fields to the event and makes the reply.
rpc_port_parcel_h SimService::answer(App& app, const ovwire::Request& r, cJSON* e) {
  const std::int32_t result = result_for(r.method);
  switch (r.method) {
    case ovwire::kIsUpdateReady:
      cJSON_AddBoolToObject(e, "answer", settings_.update_ready);
      return ovwire::make_bool_reply(settings_.update_ready);
    case ovwire::kSendResponse:
      cJSON_AddNumberToObject(e, "req_id", r.req_id);
      cJSON_AddBoolToObject(e, "result", r.result);
      // A response that names no URI is for the one the request asked about.
      if (auto p = pending_.find(r.req_id); r.uri.empty() && p != pending_.end())
        cJSON_AddStringToObject(e, "uri", p->second.uri.c_str());
      else
        cJSON_AddStringToObject(e, "uri", r.uri.c_str());
      add_json_text(e, "payload", r.payload);
      break;
    case ovwire::kSendNotify:
      cJSON_AddStringToObject(e, "uri", r.uri.c_str());
      add_json_text(e, "payload", r.payload);
      break;
    case ovwire::kSendPushMsg:
    case ovwire::kSendNotificationMsg:
      add_json_text(e, "message", r.message);
      break;
    case ovwire::kGetUris: {
      // A refused call carries no list.
      const std::vector<std::string> none;
      // A configured failure empties the list in both the event and the reply, so the log shows
      // what the application received.
      const std::vector<std::string>& uris = result == 0 ? settings_.uris : none;
      add_item(e, "uris", string_array(uris));
      cJSON_AddNumberToObject(e, "reply", result);
      return ovwire::make_uris_reply(uris, result);
    }
    case ovwire::kSetRequestCb:
    case ovwire::kSetCloudRegStatusCb:
      add_item(e, "delegate", delegate_json(r.delegate));
      // A refused registration changes nothing: an earlier delegate, if there is one, stays in
      // force. The order number grows with each accepted request callback, and request_target()
      // uses it to find the newest.
      if (result == 0 && r.method == ovwire::kSetRequestCb) {
        app.request_cb = r.delegate;
        app.request_cb_order = next_order_++;
      } else if (result == 0) {
        app.reg_status_cb = r.delegate;
      }
      break;
    case ovwire::kUnsetRequestCb:
      if (result == 0) app.request_cb.reset();
      break;
    case ovwire::kUnsetCloudRegStatusCb:
      if (result == 0) app.reg_status_cb.reset();
      break;
    default:
      break;
  }
  cJSON_AddNumberToObject(e, "reply", result);
  return ovwire::make_int_reply(result);
}

// The application a request goes to; null with the reason when none may take it.
App* SimService::request_target(std::uint64_t app, std::string* refusal) {
  if (apps_.empty()) {
    *refusal = none_registered(0, "a request callback");
    return nullptr;
  }
  // Number 0 means no particular application was asked for; the choice then falls to the latest
  // registration.
  if (app != 0) {
    auto it = apps_.find(app);
    if (it == apps_.end()) {
      *refusal = "no application number " + std::to_string(app) + " is connected";
      return nullptr;
    }
    if (!it->second.request_cb)
      *refusal = "application " + std::to_string(app) + " (pid " +
                 std::to_string(it->second.credentials.pid) + ") has not registered a request callback";
    return it->second.request_cb ? &it->second : nullptr;
  }
  App* target = nullptr;
  for (auto& entry : apps_) {
    App& a = entry.second;
    // If application 1 registered with order 5 and application 2 with order 3, application 1 is
    // taken, though it connected first. Applications without a callback are passed over whatever
    // their order.
    if (a.request_cb && (!target || a.request_cb_order > target->request_cb_order)) target = &a;
  }
  if (!target) *refusal = none_registered(apps_.size(), "a request callback");
  return target;
}

std::int32_t SimService::send_request(std::uint64_t app, std::int32_t type, const std::string& uri,
                                      const std::string& body, double timeout_s, RequestDoneFn done,
                                      Refusal* refusal) {
  App* target = request_target(app, &refusal->why);
  // The code is set ahead of each group of checks: 4 when no application can take the request, 1
  // when building or sending it fails. It is left at 1 on success too, so callers must go by the
  // returned number, where 0 means refused.
  refusal->exit_code = 4;
  if (!target) return 0;
  refusal->exit_code = 1;
  const std::int32_t req_id = next_req_id_;
  // A copy, since a one-shot registration is reset further down while the delegate is still being
  // used up.
  const ovwire::Delegate d = *target->request_cb;
  rpc_port_parcel_h event = ovwire::make_request_event(d, req_id, uri, type, body);
  const std::size_t size = parcel_size(event);
  if (size > rpcport::kMaxFrameSize) {
    rpc_port_parcel_destroy(event);
    refusal->why = "request " + std::to_string(req_id) + " not sent: its event would be " +
                   std::to_string(size) + " bytes, over the frame limit of " +
                   std::to_string(rpcport::kMaxFrameSize);
    return 0;
  }
  if (d.one_shot) target->request_cb.reset();  // a one-shot delegate hears one event only
  if (int rc = send_and_release(*target->connection, event, true); rc != 0) {
    refusal->why = "cannot send request " + std::to_string(req_id) + " to the application: " +
                   send_error_text(rc);
    return 0;
  }
  // The number advances only after a successful send, so a request that could not be sent leaves
  // its number to the next one.
  next_req_id_++;
  remember(req_id, *target, type, uri, body);
  Pending& p = pending_[req_id];
  p.app = target->id;
  p.timeout_s = timeout_s;
  p.uri = uri;
  p.done = std::move(done);
  // 2.5 s becomes 2500 ms. Zero or less gives a timeout of 0 ms, which still fires from the main
  // loop and not inside this call, so the caller has its request number before done can run.
  guint ms = timeout_s <= 0 ? 0 : static_cast<guint>(timeout_s * 1000.0);
  p.timeout_source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms, &SimService::on_request_timeout, new TimeoutContext{this, req_id},
      [](gpointer data) { delete static_cast<TimeoutContext*>(data); });
  return req_id;
}

gboolean SimService::on_request_timeout(gpointer data) {
  auto* ctx = static_cast<TimeoutContext*>(data);
  // A missing entry means the request has already ended, and there is nothing to report.
  auto it = ctx->service->pending_.find(ctx->req_id);
  if (it != ctx->service->pending_.end()) {
    it->second.timeout_source = 0;  // this source ends by returning false
    char seconds[32];
    // %g drops trailing zeros: 30 prints as "30" and 2.5 as "2.5".
    g_snprintf(seconds, sizeof(seconds), "%g", it->second.timeout_s);
    ctx->service->finish_pending(
        ctx->req_id, 1,
        "no response to request " + std::to_string(ctx->req_id) + " within " + seconds + " s");
  }
  return G_SOURCE_REMOVE;
}

void SimService::cancel_request(std::int32_t req_id) {
  // The done function is not asked for and so is destroyed uncalled; only the history learns of
  // the end.
  if (take_pending(req_id)) answered(req_id, 1, "the caller stopped waiting for the answer");
}

bool SimService::take_pending(std::int32_t req_id, RequestDoneFn* done) {
  auto it = pending_.find(req_id);
  if (it == pending_.end()) return false;
  if (done) *done = std::move(it->second.done);
  // The source is 0 when the timeout itself is what ends the request; otherwise it must be removed
  // here, or it would fire later for a request that is gone.
  if (it->second.timeout_source) g_source_remove(it->second.timeout_source);
  pending_.erase(it);
  return true;
}

void SimService::finish_pending(std::int32_t req_id, int exit_code, const std::string& error) {
  RequestDoneFn done;
  // The entry is taken out before done is called, so code run by done that cancels or finishes the
  // same request finds nothing and cannot complete it twice.
  if (!take_pending(req_id, &done)) return;
  answered(req_id, exit_code, error);
  if (done) done(exit_code, error, nullptr);
}

// The answer goes to the history as it came, and to the caller as the event recorded it.
void SimService::complete_response(const ovwire::Request& r, const cJSON* event) {
  RequestDoneFn done;
  // A response to a number that is not waiting, such as one arriving after the timeout, stays in
  // the event log but changes neither the history nor any caller.
  if (!take_pending(r.req_id, &done)) return;
  answered(r.req_id, 0, "", r.result, &r.payload);
  if (!done) return;
  Json a = new_object();
  cJSON_AddNumberToObject(a.get(), "req_id", r.req_id);
  cJSON_AddBoolToObject(a.get(), "result", r.result);
  cJSON_AddStringToObject(a.get(), "uri", get_string(event, "uri").c_str());
  copy_payload(event, a.get());
  done(0, "", std::move(a));
}

void SimService::remember(std::int32_t req_id, const App& app, std::int32_t type,
                          const std::string& uri, const std::string& body) {
  SentRequest r;
  r.req_id = req_id;
  r.app = app.id;
  r.type = type;
  r.uri = uri.substr(0, kHistoryUri);
  r.uri_size = uri.size();
  // A body of 20000 bytes is kept as its first 16384, with body_size still 20000, so a reader can
  // tell that it was cut. The cut goes by bytes and may split a character.
  r.body = body.substr(0, kHistoryBody);
  r.body_size = body.size();
  r.sent_at = g_get_real_time();
  history_.push_back(std::move(r));
  // One request is added per call, so removing one from the front is enough to hold the limit. A
  // request dropped here may still be pending, and its caller is answered all the same.
  if (history_.size() > kHistoryLength) history_.pop_front();
  changed();
}

void SimService::answered(std::int32_t req_id, int exit_code, const std::string& error, bool result,
                          const std::string* payload) {
  // Searched from the newest end, where a request just answered usually is. When the request has
  // already left the history, nothing is changed or announced.
  for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
    if (it->req_id != req_id) continue;
    it->exit_code = exit_code;
    it->error = error;
    it->result = result;
    it->answered_at = g_get_real_time();
    // The answer's payload when it is small; its URI is the request's.
    if (payload && payload->size() <= kHistoryBody) it->answer = *payload;
    changed();
    return;
  }
}

std::vector<std::uint64_t> SimService::send_registration(bool status) {
  std::vector<std::uint64_t> reached;
  for (auto& entry : apps_) {
    App& a = entry.second;
    if (!a.reg_status_cb) continue;
    // Copied before the reset below, which would otherwise destroy the delegate the event is made
    // from.
    const ovwire::Delegate d = *a.reg_status_cb;
    if (d.one_shot) a.reg_status_cb.reset();
    if (send_and_release(*a.connection, ovwire::make_reg_status_event(d, status), true) == 0)
      reached.push_back(a.id);
  }
  return reached;
}

std::size_t SimService::disconnect_all() {
  // The pointers are gathered before any connection is closed, so the closing loop does not depend
  // on apps_ staying unchanged. The result counts connections told to close, not ones already
  // gone.
  std::vector<rpcport::Connection*> conns;
  for (auto& entry : apps_) conns.push_back(entry.second.connection);
  // on_disconnect follows on the main loop and removes each application.
  for (rpcport::Connection* c : conns) c->close();
  return conns.size();
}

bool SimService::disconnect(std::uint64_t app) {
  auto it = apps_.find(app);
  if (it == apps_.end()) return false;
  it->second.connection->close();  // on_disconnect follows on the main loop
  return true;
}

}  // namespace thingsim
