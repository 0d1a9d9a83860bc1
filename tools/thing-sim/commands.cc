// The operations on the service behind both fronts: each command checked
// once more (the fronts check first, in the command line's words) and run.
#include "commands.hh"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cli.hh"
#include "messages.hh"
#include "methods.hh"
#include "time_text.hh"

namespace thingsim {
namespace {

// An unset delegate becomes a JSON null, so the key is present in the status line either way.
Json delegate_or_null(const std::optional<ovwire::Delegate>& d) {
  return d ? delegate_json(*d) : Json(cJSON_CreateNull());
}

// A whole number of int32 range, as commands carry them.
bool get_int32(const cJSON* cmd, const char* key, std::int32_t* out) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(cmd, key);
  if (!cJSON_IsNumber(item)) return false;
  // The double is tested because cJSON's valueint is already cut to an int: 1.5 would pass as 1
  // and 3000000000 as the largest int. Both are refused here, and *out stays as it was.
  double v = item->valuedouble;
  if (v != std::floor(v) || v < -2147483648.0 || v > 2147483647.0) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

// %g drops needless zeros, so 5.0 reads "5" and 0.5 reads "0.5" in the timeout message.
std::string seconds_text(double s) {
  char buf[32];
  g_snprintf(buf, sizeof(buf), "%g", s);
  return buf;
}

// An application number as commands carry it; 0 when absent, false when mistyped.
bool get_app(const cJSON* cmd, std::uint64_t* out) {
  *out = 0;
  // Absence is success with *out at 0. A number that is given must be at least 1, so 0 is free to
  // mean that no application was named.
  if (!cJSON_HasObjectItem(cmd, "app")) return true;
  std::int32_t n = 0;
  if (!get_int32(cmd, "app", &n) || n < 1) return false;
  *out = static_cast<std::uint64_t>(n);
  return true;
}

// Belongs to the timer source, which deletes it through its destroy function. The peer is held by
// number and looked up when the timer fires, since it may be gone by then. The pointers reach into
// Commands, so no timer may outlive that object.
struct WaitTimeout {
  std::uint64_t peer;
  std::string message;
  std::map<std::uint64_t, guint>* timeouts;
  PeerRegistry* peers;
};

}  // namespace

// Removing a source also runs its destroy function, which frees the WaitTimeout. Without this a
// timer could fire later and write to a map that no longer exists.
Commands::~Commands() {
  for (auto& entry : timeouts_) g_source_remove(entry.second);
}

// Every command ends in peer.finish, either before the handler returns or, for request, wait and
// events with "follow", later from a callback.
void Commands::handle(Peer& peer, const cJSON* cmd) {
  const std::string name = get_string(cmd, "cmd");
  if (name == "request") return request(peer, cmd);
  if (name == "registration") return registration(peer, cmd);
  if (name == "uris") return uris(peer, cmd);
  if (name == "fail") return fail(peer, cmd);
  if (name == "events") return events(peer, cmd);
  if (name == "wait") return wait(peer, cmd);
  if (name == "status") return status(peer);
  if (name == "disconnect") return disconnect(peer, cmd);
  if (name == "update-ready") return update_ready(peer, cmd);
  peer.finish(kExitUsage, "unknown command \"" + name + "\"");
}

void Commands::update_ready(Peer& peer, const cJSON* cmd) {
  const cJSON* on = cJSON_GetObjectItemCaseSensitive(cmd, "on");
  if (!cJSON_IsBool(on)) return peer.finish(kExitUsage, "update-ready needs on or off");
  // The setting is stored before settings_changed is called, so whatever that call looks at
  // already has the new value.
  service_->settings().update_ready = cJSON_IsTrue(on);
  peer.send_out(std::string("{\"update_ready\":") + (cJSON_IsTrue(on) ? "true" : "false") + "}");
  peer.finish(0);
  service_->settings_changed();
}

// The answer comes later through the callback given to send_request; this method only checks the
// fields, starts the request and arranges for it to be cancelled.
void Commands::request(Peer& peer, const cJSON* cmd) {
  std::int32_t type = 0;
  std::uint64_t app = 0;
  const cJSON* uri = cJSON_GetObjectItemCaseSensitive(cmd, "uri");
  const cJSON* body64 = cJSON_GetObjectItemCaseSensitive(cmd, "body_base64");
  if (!get_int32(cmd, "type", &type) || !cJSON_IsString(uri) || !cJSON_IsString(body64) ||
      !get_app(cmd, &app))
    return peer.finish(kExitUsage, "request needs type, uri and body_base64 (and app a number)");
  gsize length = 0;
  guchar* decoded = g_base64_decode(body64->valuestring, &length);
  // The string is built with the decoded length, because the decoded bytes are data with a size
  // and not a C string.
  const std::string body(reinterpret_cast<const char*>(decoded), length);
  g_free(decoded);
  const double timeout = get_number(cmd, "timeout", 5.0);
  // The callback keeps the peer's number and not the reference: the peer may have disconnected
  // before the answer arrives, and find then gives null.
  const std::uint64_t peer_id = peer.id();
  PeerRegistry* peers = peers_;
  SimService::Refusal refusal;
  std::int32_t req_id = service_->send_request(
      app, type, uri->valuestring, body, timeout,
      [peers, peer_id](int exit_code, const std::string& error, Json answer) {
        Peer* p = peers->find(peer_id);
        if (!p) return;
        if (answer) p->send_out(answer.get());
        p->finish(exit_code, error);
      },
      &refusal);
  // A request number of 0 means that nothing was sent, and refusal then holds the exit code and
  // the reason.
  if (req_id == 0) return peer.finish(refusal.exit_code, refusal.why);
  // The callback may already have finished the peer by the time send_request returns; there is
  // nothing left to cancel then, so on_gone is not set.
  SimService* service = service_;
  // A subcommand that gives up (Ctrl-C) no longer waits for the answer.
  if (!peer.finished()) peer.on_gone = [service, req_id] { service->cancel_request(req_id); };
}

void Commands::registration(Peer& peer, const cJSON* cmd) {
  const cJSON* status = cJSON_GetObjectItemCaseSensitive(cmd, "status");
  if (!cJSON_IsBool(status)) return peer.finish(kExitUsage, "registration needs true or false");
  // Sends first and judges afterwards: the result holds the numbers of the applications reached.
  // If it is empty, the command ends with kExitNothingToAct.
  std::vector<std::uint64_t> reached = service_->send_registration(cJSON_IsTrue(status));
  if (reached.empty())
    return peer.finish(kExitNothingToAct, none_registered(service_->apps().size(), "a registration-status callback"));
  Json out = new_object();
  cJSON_AddBoolToObject(out.get(), "status", cJSON_IsTrue(status));
  Json apps(cJSON_CreateArray());
  // JSON numbers are doubles here, which hold whole numbers exactly up to 2^53.
  for (std::uint64_t id : reached)
    cJSON_AddItemToArray(apps.get(), cJSON_CreateNumber(static_cast<double>(id)));
  add_item(out.get(), "apps", std::move(apps));
  peer.send_out(out.get());
  peer.finish(0);
}

void Commands::uris(Peer& peer, const cJSON* cmd) {
  const cJSON* list = cJSON_GetObjectItemCaseSensitive(cmd, "uris");
  if (!cJSON_IsArray(list)) return peer.finish(kExitUsage, "uris needs a list");
  // The new list is collected in full before the settings are touched, so an entry that is not a
  // string leaves the old list in force.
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
  service_->settings_changed();
}

void Commands::fail(Peer& peer, const cJSON* cmd) {
  const MethodInfo* m = method_by_name(get_string(cmd, "method"));
  std::int32_t code = 0;
  if (!m || m->id == ovwire::kIsUpdateReady || !get_int32(cmd, "code", &code))
    return peer.finish(kExitUsage, "fail needs a method (send_response ... unset_cloud_reg_status_cb) and a code");
  // A code of 0 removes the entry instead of storing it, so this command leaves only non-zero
  // codes in the map. After "fail get_uris -13", "fail get_uris 0" returns get_uris to its normal
  // result.
  if (code == 0)
    service_->settings().fail.erase(m->id);
  else
    service_->settings().fail[m->id] = code;
  Json out = new_object();
  cJSON_AddStringToObject(out.get(), "fail", m->method);
  cJSON_AddNumberToObject(out.get(), "code", code);
  peer.send_out(out.get());
  peer.finish(0);
  service_->settings_changed();
}

// events: the log so far (unless "new"), then with "follow" what comes,
// each filtered by "kind" and "app" when given.
void Commands::events(Peer& peer, const cJSON* cmd) {
  const bool text = get_bool(cmd, "text", false);
  const std::string kind = get_string(cmd, "kind");
  std::uint64_t app = 0;
  if ((!kind.empty() && !is_event_kind(kind)) || !get_app(cmd, &app))
    return peer.finish(kExitUsage, "events takes an event kind and an application number as filters");
  // Captured by copy because the same filter goes on living in on_event after this method returns.
  // An empty kind or an app of 0 matches everything.
  auto wanted = [kind, app](const std::string& k, std::uint64_t a) {
    return (kind.empty() || k == kind) && (app == 0 || a == app);
  };
  if (!get_bool(cmd, "new", false)) {
    const EventRecord& record = service_->record();
    // The note about dropped events goes out first and ignores the filters, so the reader learns
    // that the log has a gap at its start.
    if (record.dropped_events() > 0) peer.send_out(record.dropped_json(true).get());
    for (const RecordedPtr& r : record.events())
      if (wanted(r->kind, r->app)) peer.send_out(text ? r->text_line : r->line);
  }
  if (!get_bool(cmd, "follow", false)) return peer.finish(0);
  const std::uint64_t id = peer.id();
  PeerRegistry* peers = peers_;
  // Membership here is what makes shutdown end this peer with exit code 0. on_gone takes the
  // number out again when the peer leaves.
  followers_.insert(id);
  peer.on_event = [peers, id, text, wanted](const Recorded& r) {
    if (!wanted(r.kind, r.app)) return;
    if (Peer* p = peers->find(id)) p->send_out(text ? r.text_line : r.line);
  };
  peer.on_gone = [this, id] { followers_.erase(id); };
}

// Looks for one particular event, the one whose kind_number equals the count. With --count 2 and
// three such events recorded, the second is printed at once; with one recorded, the next to come
// ends the wait.
void Commands::wait(Peer& peer, const cJSON* cmd) {
  const std::string kind = get_string(cmd, "kind");
  std::int32_t count = 1;
  if (!is_event_kind(kind) || (cJSON_HasObjectItem(cmd, "count") && !get_int32(cmd, "count", &count)) ||
      count < 1)
    return peer.finish(kExitUsage, "wait needs an event kind and a count of at least 1");
  const double timeout = get_number(cmd, "timeout", 5.0);
  const bool text = get_bool(cmd, "text", false);
  // The count includes what was recorded before the wait began, kept or dropped.
  const std::uint64_t wanted = static_cast<std::uint64_t>(count);
  // count_of also counts dropped events. When enough have been recorded but the wanted one is no
  // longer kept, it can never arrive, so the command fails at once instead of running into its
  // timeout.
  if (service_->record().count_of(kind) >= wanted) {
    for (const RecordedPtr& r : service_->record().events()) {
      if (r->kind != kind || r->kind_number != wanted) continue;
      peer.send_out(text ? r->text_line : r->line);
      return peer.finish(0);
    }
    return peer.finish(kExitFailed, "event number " + std::to_string(count) + " of kind " + kind +
                                        " was dropped from the record (see serve --max-events)");
  }
  const std::uint64_t id = peer.id();
  PeerRegistry* peers = peers_;
  Commands* self = this;
  peer.on_event = [peers, self, id, kind, wanted, text](const Recorded& r) {
    if (r.kind != kind || r.kind_number != wanted) return;
    // The timer is taken away before the peer is finished, so a wait that succeeded cannot be
    // reported as timed out as well.
    self->drop_wait_timeout(id);
    if (Peer* p = peers->find(id)) {
      p->send_out(text ? r.text_line : r.line);
      p->finish(0);
    }
  };
  // May run after the timer has already been dropped; drop_wait_timeout does nothing for a peer
  // without an entry.
  peer.on_gone = [self, id] { self->drop_wait_timeout(id); };
  add_wait_timeout(id, timeout,
                   "no " + (count > 1 ? "event number " + std::to_string(count) + " of kind "
                                      : std::string("event of kind ")) +
                       kind + " within " + seconds_text(timeout) + " s");
}

// Keeps one timer per peer, under the peer's number; drop_wait_timeout and shutdown find it there.
void Commands::add_wait_timeout(std::uint64_t peer, double seconds, const std::string& message) {
  // 0.5 becomes 500 ms, and fractions of a millisecond are cut off. Zero or less still goes
  // through a timer, so the wait fails from the main loop and not inside this call.
  guint ms = seconds <= 0 ? 0 : static_cast<guint>(seconds * 1000.0);
  auto* ctx = new WaitTimeout{peer, message, &timeouts_, peers_};
  timeouts_[peer] = g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        // The entry is erased before the peer is finished. If finishing leads to on_gone,
        // drop_wait_timeout then finds nothing and does not remove the source that is just
        // running.
        auto* c = static_cast<WaitTimeout*>(data);
        c->timeouts->erase(c->peer);  // this source ends by returning false
        if (Peer* p = c->peers->find(c->peer)) p->finish(kExitFailed, c->message);
        return G_SOURCE_REMOVE;
      },
      ctx, [](gpointer data) { delete static_cast<WaitTimeout*>(data); });
}

// Removing the source frees its WaitTimeout too, so erasing the map entry is all that is left to
// do.
void Commands::drop_wait_timeout(std::uint64_t peer) {
  auto it = timeouts_.find(peer);
  if (it == timeouts_.end()) return;
  g_source_remove(it->second);
  timeouts_.erase(it);
}

Json Commands::service_json() const {
  const ServiceSettings& s = service_->settings();
  Json svc = new_object();
  cJSON_AddStringToObject(svc.get(), "kind", "service");
  cJSON_AddStringToObject(svc.get(), "socket", service_->socket_path().c_str());
  cJSON_AddBoolToObject(svc.get(), "update_ready", s.update_ready);
  cJSON_AddBoolToObject(svc.get(), "reject", s.reject);
  add_item(svc.get(), "uris", string_array(s.uris));
  Json fails = new_object();
  // The result of method_by_id is used without a null test. That relies on the keys being ids from
  // the method table, as those stored by the fail command are.
  for (const auto& f : s.fail)
    cJSON_AddNumberToObject(fails.get(), method_by_id(f.first)->method, f.second);
  add_item(svc.get(), "fail", std::move(fails));
  return svc;
}

Json Commands::app_json(const App& a) {
  Json o = new_object();
  cJSON_AddStringToObject(o.get(), "kind", "app");
  cJSON_AddNumberToObject(o.get(), "app", static_cast<double>(a.id));
  cJSON_AddNumberToObject(o.get(), "pid", a.credentials.pid);
  cJSON_AddNumberToObject(o.get(), "uid", a.credentials.uid);
  cJSON_AddNumberToObject(o.get(), "gid", a.credentials.gid);
  cJSON_AddStringToObject(o.get(), "name", a.name.c_str());
  add_item(o.get(), "request_cb", delegate_or_null(a.request_cb));
  add_item(o.get(), "cloud_reg_status_cb", delegate_or_null(a.reg_status_cb));
  cJSON_AddStringToObject(o.get(), "connected_since", utc_text(a.connected_since, false).c_str());
  return o;
}

// Prints the service line first and then one line for each application; the "kind" field,
// "service" or "app", tells them apart.
void Commands::status(Peer& peer) {
  peer.send_out(service_json().get());
  for (const auto& entry : service_->apps()) peer.send_out(app_json(entry.second).get());
  peer.finish(0);
}

void Commands::disconnect(Peer& peer, const cJSON* cmd) {
  std::uint64_t app = 0;
  if (!get_app(cmd, &app)) return peer.finish(kExitUsage, "disconnect takes an application number");
  // With a number given, the condition itself does the disconnecting, and a false result means
  // that no such application is connected.
  if (app != 0 && !service_->disconnect(app))
    return peer.finish(kExitNothingToAct, "no application number " + std::to_string(app) + " is connected");
  // A named application was already hung up above, so it counts as 1 and disconnect_all is not
  // called.
  std::size_t n = app != 0 ? 1 : service_->disconnect_all();
  if (n == 0) return peer.finish(kExitNothingToAct, "no application is connected");
  peer.send_out("{\"disconnected\":" + std::to_string(n) + "}");
  peer.finish(0);
}

// Ends the peers that are still following or waiting, with different exit codes for the two. Both
// are looked up by number, and one that has already gone is passed over.
void Commands::shutdown() {
  // Following ends normally with the service; a wait has not seen its event.
  for (std::uint64_t id : followers_)
    if (Peer* p = peers_->find(id)) p->finish(0);
  followers_.clear();
  for (auto& entry : timeouts_) {
    // Each timer is removed before its peer is finished, so none can fire during or after the
    // shutdown.
    g_source_remove(entry.second);
    if (Peer* p = peers_->find(entry.first)) p->finish(kExitFailed, "the simulator stopped");
  }
  timeouts_.clear();
}

}  // namespace thingsim
