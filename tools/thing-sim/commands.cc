#include "commands.hh"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cli.hh"
#include "methods.hh"

namespace thingsim {
namespace {

Json delegate_or_null(const std::optional<ovwire::Delegate>& d) {
  return d ? delegate_json(*d) : Json(cJSON_CreateNull());
}

// A whole number of int32 range, as commands carry them.
bool get_int32(const cJSON* cmd, const char* key, std::int32_t* out) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(cmd, key);
  if (!cJSON_IsNumber(item)) return false;
  double v = item->valuedouble;
  if (v != std::floor(v) || v < -2147483648.0 || v > 2147483647.0) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

std::string seconds_text(double s) {
  char buf[32];
  g_snprintf(buf, sizeof(buf), "%g", s);
  return buf;
}

struct WaitTimeout {
  std::uint64_t peer;
  std::string message;
  std::map<std::uint64_t, guint>* timeouts;
  ControlServer* server;
};

}  // namespace

Commands::~Commands() {
  for (auto& entry : timeouts_) g_source_remove(entry.second);
}

void Commands::handle(ControlPeer& peer, const cJSON* cmd) {
  const std::string name = get_string(cmd, "cmd");
  if (name == "request") return request(peer, cmd);
  if (name == "registration") return registration(peer, cmd);
  if (name == "uris") return uris(peer, cmd);
  if (name == "fail") return fail(peer, cmd);
  if (name == "events") return events(peer, cmd);
  if (name == "wait") return wait(peer, cmd);
  if (name == "status") return status(peer);
  if (name == "disconnect") return disconnect(peer);
  if (name == "update-ready") {
    const cJSON* on = cJSON_GetObjectItemCaseSensitive(cmd, "on");
    if (!cJSON_IsBool(on)) return peer.finish(kExitUsage, "update-ready needs on or off");
    service_->settings().update_ready = cJSON_IsTrue(on);
    peer.send_out(std::string("{\"update_ready\":") + (cJSON_IsTrue(on) ? "true" : "false") + "}");
    return peer.finish(0);
  }
  peer.finish(kExitUsage, "unknown command \"" + name + "\"");
}

void Commands::request(ControlPeer& peer, const cJSON* cmd) {
  std::int32_t type = 0;
  const cJSON* uri = cJSON_GetObjectItemCaseSensitive(cmd, "uri");
  const cJSON* body64 = cJSON_GetObjectItemCaseSensitive(cmd, "body_base64");
  if (!get_int32(cmd, "type", &type) || !cJSON_IsString(uri) || !cJSON_IsString(body64))
    return peer.finish(kExitUsage, "request needs type, uri and body_base64");
  gsize length = 0;
  guchar* decoded = g_base64_decode(body64->valuestring, &length);
  const std::string body(reinterpret_cast<const char*>(decoded), length);
  g_free(decoded);
  const double timeout = get_number(cmd, "timeout", 5.0);
  const std::uint64_t peer_id = peer.id();
  ControlServer* server = server_;
  std::int32_t req_id = service_->send_request(
      type, uri->valuestring, body, timeout,
      [server, peer_id](int exit_code, const std::string& error, Json answer) {
        ControlPeer* p = server->find(peer_id);
        if (!p) return;
        if (answer) p->send_out(answer.get());
        p->finish(exit_code, error);
      });
  if (req_id == 0) return peer.finish(kExitNothingToAct, "no application has registered a request callback");
  SimService* service = service_;
  // A subcommand that gives up (Ctrl-C) no longer waits for the answer.
  if (!peer.finished()) peer.on_gone = [service, req_id] { service->cancel_request(req_id); };
}

void Commands::registration(ControlPeer& peer, const cJSON* cmd) {
  const cJSON* status = cJSON_GetObjectItemCaseSensitive(cmd, "status");
  if (!cJSON_IsBool(status)) return peer.finish(kExitUsage, "registration needs true or false");
  std::vector<std::uint64_t> reached = service_->send_registration(cJSON_IsTrue(status));
  if (reached.empty())
    return peer.finish(kExitNothingToAct, "no application has registered a registration-status callback");
  Json out = new_object();
  cJSON_AddBoolToObject(out.get(), "status", cJSON_IsTrue(status));
  Json apps(cJSON_CreateArray());
  for (std::uint64_t id : reached)
    cJSON_AddItemToArray(apps.get(), cJSON_CreateNumber(static_cast<double>(id)));
  add_item(out.get(), "apps", std::move(apps));
  peer.send_out(out.get());
  peer.finish(0);
}

void Commands::uris(ControlPeer& peer, const cJSON* cmd) {
  const cJSON* list = cJSON_GetObjectItemCaseSensitive(cmd, "uris");
  if (!cJSON_IsArray(list)) return peer.finish(kExitUsage, "uris needs a list");
  std::vector<std::string> uris;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, list) {
    if (!cJSON_IsString(item)) return peer.finish(kExitUsage, "every URI is a string");
    uris.emplace_back(item->valuestring);
  }
  service_->settings().uris = uris;
  Json out = new_object();
  add_item(out.get(), "uris", string_array(uris));
  peer.send_out(out.get());
  peer.finish(0);
}

void Commands::fail(ControlPeer& peer, const cJSON* cmd) {
  const MethodInfo* m = method_by_name(get_string(cmd, "method"));
  std::int32_t code = 0;
  if (!m || m->id == ovwire::kIsUpdateReady || !get_int32(cmd, "code", &code))
    return peer.finish(kExitUsage, "fail needs a method (send_response ... unset_cloud_reg_status_cb) and a code");
  if (code == 0)
    service_->settings().fail.erase(m->id);
  else
    service_->settings().fail[m->id] = code;
  Json out = new_object();
  cJSON_AddStringToObject(out.get(), "fail", m->method);
  cJSON_AddNumberToObject(out.get(), "code", code);
  peer.send_out(out.get());
  peer.finish(0);
}

void Commands::events(ControlPeer& peer, const cJSON* cmd) {
  const bool text = get_bool(cmd, "text", false);
  for (const SimService::Recorded& r : service_->events()) peer.send_out(text ? r.text_line : r.line);
  if (!get_bool(cmd, "follow", false)) return peer.finish(0);
  const std::uint64_t id = peer.id();
  ControlServer* server = server_;
  followers_.insert(id);
  peer.on_event = [server, id, text](const std::string&, const std::string& line,
                                     const std::string& text_line) {
    if (ControlPeer* p = server->find(id)) p->send_out(text ? text_line : line);
  };
  peer.on_gone = [this, id] { followers_.erase(id); };
}

void Commands::wait(ControlPeer& peer, const cJSON* cmd) {
  const std::string kind = get_string(cmd, "kind");
  std::int32_t count = 1;
  if (!is_event_kind(kind) || (cJSON_HasObjectItem(cmd, "count") && !get_int32(cmd, "count", &count)) ||
      count < 1)
    return peer.finish(kExitUsage, "wait needs an event kind and a count of at least 1");
  const double timeout = get_number(cmd, "timeout", 5.0);
  const bool text = get_bool(cmd, "text", false);
  // The count includes what was recorded before the wait began.
  auto seen = std::make_shared<std::int32_t>(0);
  for (const SimService::Recorded& r : service_->events()) {
    if (r.kind != kind || ++*seen < count) continue;
    peer.send_out(text ? r.text_line : r.line);
    return peer.finish(0);
  }
  const std::uint64_t id = peer.id();
  ControlServer* server = server_;
  Commands* self = this;
  peer.on_event = [server, self, id, kind, count, seen, text](
                      const std::string& k, const std::string& line, const std::string& text_line) {
    if (k != kind || ++*seen < count) return;
    self->drop_wait_timeout(id);
    if (ControlPeer* p = server->find(id)) {
      p->send_out(text ? text_line : line);
      p->finish(0);
    }
  };
  peer.on_gone = [self, id] { self->drop_wait_timeout(id); };
  add_wait_timeout(id, timeout,
                   "no " + (count > 1 ? "event number " + std::to_string(count) + " of kind "
                                      : std::string("event of kind ")) +
                       kind + " within " + seconds_text(timeout) + " s");
}

void Commands::add_wait_timeout(std::uint64_t peer, double seconds, const std::string& message) {
  guint ms = seconds <= 0 ? 0 : static_cast<guint>(seconds * 1000.0);
  auto* ctx = new WaitTimeout{peer, message, &timeouts_, server_};
  timeouts_[peer] = g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<WaitTimeout*>(data);
        c->timeouts->erase(c->peer);  // this source ends by returning false
        if (ControlPeer* p = c->server->find(c->peer)) p->finish(kExitFailed, c->message);
        return G_SOURCE_REMOVE;
      },
      ctx, [](gpointer data) { delete static_cast<WaitTimeout*>(data); });
}

void Commands::drop_wait_timeout(std::uint64_t peer) {
  auto it = timeouts_.find(peer);
  if (it == timeouts_.end()) return;
  g_source_remove(it->second);
  timeouts_.erase(it);
}

void Commands::status(ControlPeer& peer) {
  const ServiceSettings& s = service_->settings();
  Json svc = new_object();
  cJSON_AddStringToObject(svc.get(), "kind", "service");
  cJSON_AddStringToObject(svc.get(), "socket", service_->socket_path().c_str());
  cJSON_AddBoolToObject(svc.get(), "update_ready", s.update_ready);
  cJSON_AddBoolToObject(svc.get(), "reject", s.reject);
  add_item(svc.get(), "uris", string_array(s.uris));
  Json fails = new_object();
  for (const auto& f : s.fail)
    cJSON_AddNumberToObject(fails.get(), method_by_id(f.first)->method, f.second);
  add_item(svc.get(), "fail", std::move(fails));
  peer.send_out(svc.get());
  for (const auto& entry : service_->apps()) {
    const App& a = entry.second;
    Json o = new_object();
    cJSON_AddStringToObject(o.get(), "kind", "app");
    cJSON_AddNumberToObject(o.get(), "app", static_cast<double>(a.id));
    cJSON_AddNumberToObject(o.get(), "pid", a.credentials.pid);
    cJSON_AddNumberToObject(o.get(), "uid", a.credentials.uid);
    cJSON_AddNumberToObject(o.get(), "gid", a.credentials.gid);
    add_item(o.get(), "request_cb", delegate_or_null(a.request_cb));
    add_item(o.get(), "cloud_reg_status_cb", delegate_or_null(a.reg_status_cb));
    peer.send_out(o.get());
  }
  peer.finish(0);
}

void Commands::disconnect(ControlPeer& peer) {
  std::size_t n = service_->disconnect_all();
  if (n == 0) return peer.finish(kExitNothingToAct, "no application is connected");
  peer.send_out("{\"disconnected\":" + std::to_string(n) + "}");
  peer.finish(0);
}

void Commands::shutdown() {
  // Following ends normally with the service; a wait has not seen its event.
  for (std::uint64_t id : followers_)
    if (ControlPeer* p = server_->find(id)) p->finish(0);
  followers_.clear();
  for (auto& entry : timeouts_) {
    g_source_remove(entry.second);
    if (ControlPeer* p = server_->find(entry.first)) p->finish(kExitFailed, "the simulator stopped");
  }
  timeouts_.clear();
}

}  // namespace thingsim
