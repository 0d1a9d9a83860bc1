// The library's service side on the stand-in's service, in the driver.
#include "lib_service.hh"

#include <ftw.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "exchange.hh"
#include "stats.hh"
#include "orvane_config.h"

namespace bench {

namespace {

// Runs the service on a private GLib context that moves only while run_until iterates it, so the
// waiting methods drive everything. request_round sends each client its event and raises pending_;
// on_request records the round trip, lowers pending_ and answers; run_until stops when the count
// is down. A client can be sent events only after its callback registration has been decoded,
// because the event carries that delegate. Losing a client that still owes an answer sets broken_,
// which ends the current wait and later ones.
std::string make_dir() {
  std::string tmpl = std::string(g_get_tmp_dir()) + "/orvane-bench-XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

gboolean on_line(gint, GIOCondition, gpointer data) {
  static_cast<Ctl*>(data)->pump();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void attach_tick(GMainContext* ctx) {
  GSource* tick = g_timeout_source_new(100);
  g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr,
                        nullptr);
  g_source_attach(tick, ctx);
  // The context holds its own reference, so the tick lives as long as ctx does.
  g_source_unref(tick);
}

LibService::LibService()
    : dir_(make_dir()),
      ctx_(g_main_context_new()),
      int_reply_(ovwire::make_int_reply(0)),
      bool_reply_(ovwire::make_bool_reply(false)) {
  rpcport::Service::Handlers h;
  h.on_connect = [this](rpcport::Connection& c) {
    clients_[&c].conn = &c;
    c.accept();
  };
  h.on_request = [this](rpcport::Connection& c, rpc_port_parcel_h p) { on_request(c, p); };
  h.on_disconnect = [this](rpcport::Connection& c) {
    auto it = clients_.find(&c);
    if (it == clients_.end()) return;
    if (it->second.waiting) broken_ = true;
    if (it->second.event) rpc_port_parcel_destroy(it->second.event);
    clients_.erase(it);
  };
  attach_tick(ctx_);
  int err = 0;
  service_ = rpcport::Service::listen(ORVANE_THING_SERVICE_APP_ID, ORVANE_PORT_NAME, h, ctx_, &err,
                                      dir_);
  if (!service_) {
    std::fprintf(stderr, "bench: the service cannot listen (%d)\n", err);
    std::exit(1);
  }
}

LibService::~LibService() {
  // The service goes first, since its handlers use clients_ and the reply parcels freed below.
  service_.reset();
  for (auto& [conn, client] : clients_)
    if (client.event) rpc_port_parcel_destroy(client.event);
  rpc_port_parcel_destroy(int_reply_);
  rpc_port_parcel_destroy(bool_reply_);
  g_main_context_unref(ctx_);
  // FTW_DEPTH visits a directory after its contents, so remove() finds it empty; FTW_PHYS keeps
  // the walk from following symbolic links.
  nftw(
      dir_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
      8, FTW_DEPTH | FTW_PHYS);
}

void LibService::set_body(const std::string& body) {
  body_ = body;
  // The cached events hold the old body. Dropping them makes the next request_round build new
  // ones.
  for (auto& [conn, client] : clients_) {
    if (client.event) rpc_port_parcel_destroy(client.event);
    client.event = nullptr;
  }
}

void LibService::on_request(rpcport::Connection& c, rpc_port_parcel_h parcel) {
  // Only the method id is read on the hot path, as a service that hands the
  // rest to its cloud would.
  std::int32_t method = -1;
  rpc_port_parcel_read_int32(parcel, &method);
  if (method == ovwire::kSendResponse) {
    Client& client = clients_[&c];
    // The sample is taken before the answer is sent, so the answer's cost stays out of it. A
    // difference of 12,500 ns is stored as 12.5 microseconds.
    if (client.waiting && lat_us_) lat_us_->push_back((now_ns() - client.sent_ns) / 1e3);
    client.waiting = false;
    --pending_;
  } else if (method == ovwire::kSendNotify) {
    ++notifies_;
  } else if (method == ovwire::kSetRequestCb) {
    // The method id has already been read from parcel, so the request is decoded from a second
    // parcel made from the same raw bytes, which starts at the beginning.
    rpc_port_parcel_h copy = nullptr;
    const void* raw = nullptr;
    std::size_t size = 0;
    rpc_port_parcel_get_raw(parcel, &raw, &size);
    rpc_port_parcel_create_from_raw(&copy, raw, size);
    ovwire::Request r;
    if (ovwire::decode_request(copy, &r)) clients_[&c].delegate = r.delegate;
    rpc_port_parcel_destroy(copy);
  }
  answer(c, method, parcel);
}

void LibService::answer(rpcport::Connection& c, std::int32_t method, rpc_port_parcel_h) {
  c.send_main(method == ovwire::kIsUpdateReady ? bool_reply_ : int_reply_);
}

LibService::Client* LibService::client_of(pid_t pid) {
  // A connection counts only once its delegate has a nonzero id; before that there is no callback
  // to send an event to.
  for (auto& [conn, client] : clients_)
    if (conn->credentials().pid == pid && client.delegate.id != 0) return &client;
  return nullptr;
}

// The condition is tested before the first iteration, so one that already holds succeeds without
// waiting. The tick on ctx_ ends each blocking iteration, which lets the deadline be checked with
// no traffic.
bool LibService::run_until(const std::function<bool()>& done, int timeout_ms) {
  const std::int64_t deadline = now_ns() + std::int64_t{timeout_ms} * 1000000;
  while (!done()) {
    if (broken_ || now_ns() > deadline) return false;
    g_main_context_iteration(ctx_, TRUE);
  }
  return true;
}

bool LibService::wait_lines(const std::vector<Ctl*>& ctls, int timeout_ms) {
  std::vector<guint> ids;
  for (Ctl* ctl : ctls) {
    GSource* s = g_unix_fd_source_new(ctl->fd(), G_IO_IN);
    g_source_set_callback(s, G_SOURCE_FUNC(on_line), ctl, nullptr);
    ids.push_back(g_source_attach(s, ctx_));
    g_source_unref(s);
  }
  std::string line;
  bool ok = run_until(
      [&] {
        for (Ctl* ctl : ctls)
          if (ctl->peek().find('\n') == std::string::npos) return false;
        return true;
      },
      timeout_ms);
  for (guint id : ids) g_source_destroy(g_main_context_find_source_by_id(ctx_, id));
  return ok;
}

bool LibService::request_round(const std::vector<pid_t>& apps, std::vector<double>* lat_us) {
  lat_us_ = lat_us;
  for (pid_t pid : apps) {
    Client* client = client_of(pid);
    if (!client) return false;
    // Built at the first round and reused, so later rounds do not spend time on making the parcel.
    if (!client->event)
      client->event =
          ovwire::make_request_event(client->delegate, kReqId, kUri, kReqType, body_);
    client->waiting = true;
    ++pending_;
    client->sent_ns = now_ns();
    client->conn->send_callback(client->event);
  }
  bool ok = run_until([this] { return pending_ <= 0; }, 10000);
  pending_ = 0;
  lat_us_ = nullptr;
  return ok;
}

bool LibService::serve_notifies(long n) {
  // notifies_ is never reset, so the target is relative: with 500 counted so far and n at 5000,
  // the wait ends at 5500.
  const long until = notifies_ + n;
  return run_until([&] { return notifies_ >= until; }, 30000);
}

}  // namespace bench
