// The driver's side of each exchange.
#include "exchanges.hh"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "blocking_service.hh"
#include "exchange.hh"
#include "stats.hh"
#include "gdbus_peer.hh"
#include "lib_service.hh"
#include "proc.hh"

namespace bench {

namespace {

// Implements the driver's half of the measured exchanges. start_exchange pins the driver and
// builds the class for the kind asked for; the constructor sets up sockets or a service and spawns
// the applications, and the exchange is handed out only once each has said "ready". In the request
// exchanges the driver then takes the times itself; in notify and ping-pong the application does
// and sends them back over its channel. Each class owns its children through Apps, so destroying
// the exchange ends them.
std::vector<std::string> app_args(const std::string& role, const Setup& s) {
  std::vector<std::string> args = {role};
  if (s.count_cjson) args.push_back("--count-cjson");
  return args;
}

// Children and their channels; "quit" to each at the end.
class Apps {
 public:
  ~Apps() {
    for (auto& c : children_) finish_child(&c);
  }
  void add(Child child) { children_.push_back(std::move(child)); }
  Child& front() { return children_.front(); }
  std::vector<pid_t> pids() const {
    std::vector<pid_t> out;
    for (auto& c : children_) out.push_back(c.pid);
    return out;
  }
  std::vector<Ctl*> ctls() {
    std::vector<Ctl*> out;
    for (auto& c : children_) out.push_back(c.ctl.get());
    return out;
  }
  // Blocks on each channel in turn; an application that ends, or says anything but "ready" first,
  // fails the lot.
  bool all_ready() {
    std::string line;
    for (auto& c : children_)
      if (!c.ctl->read_line(&line) || line != "ready") return false;
    return true;
  }

 private:
  std::vector<Child> children_;
};

// Reads "done N" and N doubles from an application that timed its calls.
bool read_done(Ctl* ctl, std::vector<double>* lat_us) {
  std::string line;
  if (!ctl->read_line(&line) || line.rfind("done ", 0) != 0) return false;
  // "done 150" gives 150, so 1200 raw bytes follow the line. lat_us grows only once they are all
  // in, so a failed read adds no samples.
  std::vector<double> got(static_cast<std::size_t>(std::atol(line.c_str() + 5)));
  if (!ctl->read_bytes(got.data(), got.size() * sizeof(double))) return false;
  lat_us->insert(lat_us->end(), got.begin(), got.end());
  return true;
}

class LibExchange : public Exchange {
 public:
  explicit LibExchange(const Setup& s) : notify_(s.kind == Kind::kLibNotify) {
    // The environment has to name this service's directory before the spawn, since a child gets
    // its environment when it starts.
    g_setenv("RPC_PORT_RUNTIME_DIR", service_.runtime_dir().c_str(), TRUE);
    for (int i = 0; i < s.apps; ++i)
      apps_.add(spawn_app(app_args(notify_ ? "lib-notify" : "lib-request", s), s.cpu, {}, s.libs, s.wrap));
    service_.set_body(request_body(s.body_size));
  }
  bool ready() {
    // wait_lines keeps the service running while the applications start, which a plain blocking
    // read would not. It leaves the lines in the channels, so all_ready then finds them there.
    if (!service_.wait_lines(apps_.ctls(), 30000)) return false;
    return apps_.all_ready();
  }
  bool run(long n, std::vector<double>* lat_us) override {
    if (notify_) {
      apps_.front().ctl->send("run " + std::to_string(n));
      return service_.serve_notifies(n) && read_done(apps_.front().ctl.get(), lat_us);
    }
    std::vector<pid_t> pids = apps_.pids();
    // Each round adds one sample per application: n = 500 with 10 applications gives 5000.
    for (long i = 0; i < n; ++i)
      if (!service_.request_round(pids, lat_us)) return false;
    return true;
  }
  std::vector<pid_t> apps() const override { return apps_.pids(); }
  std::vector<Ctl*> ctls() override { return apps_.ctls(); }

 private:
  bool notify_;
  // Declared before apps_, so destroyed after it: the children are finished while their service
  // still exists.
  LibService service_;
  Apps apps_;
};

// The library's request round trip against a service that blocks in its
// reads and writes, as the floor's does.
class BlockingLibExchange : public Exchange {
 public:
  explicit BlockingLibExchange(const Setup& s) : body_(request_body(s.body_size)) {
    g_setenv("RPC_PORT_RUNTIME_DIR", service_.runtime_dir().c_str(), TRUE);
    apps_.add(spawn_app(app_args("lib-request", s), s.cpu, {}, s.libs, s.wrap));
  }
  // Runs before the members are destroyed, so the service has hung up by the time Apps finishes
  // the child.
  ~BlockingLibExchange() override { service_.hang_up(); }
  bool ready() {
    if (!service_.set_up(apps_.front().ctl.get(), 30000) || !apps_.all_ready()) return false;
    service_.set_body(body_);
    return true;
  }
  bool run(long n, std::vector<double>* lat_us) override {
    for (long i = 0; i < n; ++i)
      if (!service_.request(lat_us)) return false;
    return true;
  }
  std::vector<pid_t> apps() const override { return apps_.pids(); }
  std::vector<Ctl*> ctls() override { return apps_.ctls(); }

 private:
  std::string body_;
  BlockingService service_;
  Apps apps_;
};

// Bare sockets in place of the library: ev_ carries the events out, rq_ the application's frames
// in and the replies back. The frames sent are built once up front, so building them is not in the
// times.
class FloorExchange : public Exchange {
 public:
  explicit FloorExchange(const Setup& s)
      : ping_pong_(s.kind == Kind::kPingPong),
        event_(event_frame(request_body(s.body_size))),
        reply_(reply_frame()) {
    int ev[2], rq[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ev);
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, rq);
    const char* role = ping_pong_ ? "pingpong" : s.kind == Kind::kFloor ? "floor" : "floor-cjson";
    // The child gets end 1 of each pair, the driver keeps end 0. The driver's copies of the
    // child's ends are closed after the spawn, or read_frame would see no end of stream when the
    // child dies.
    apps_.add(spawn_app(app_args(role, s), s.cpu, {ev[1], rq[1]}, "", s.wrap));
    ::close(ev[1]);
    ::close(rq[1]);
    ev_ = ev[0];
    rq_ = rq[0];
  }
  ~FloorExchange() override {
    ::close(ev_);
    ::close(rq_);
  }
  bool ready() { return apps_.all_ready(); }
  bool run(long n, std::vector<double>* lat_us) override {
    // The application times this one, so it is told the count and the driver only answers its n
    // frames.
    if (ping_pong_) apps_.front().ctl->send("run " + std::to_string(n));
    for (long i = 0; i < n; ++i) {
      std::int64_t t0 = now_ns();
      if (!ping_pong_ && !write_all(ev_, event_.data(), event_.size())) return false;
      if (!read_frame(rq_, &request_)) return false;
      // The clock stops once the request frame is whole; the reply goes out after that, outside
      // the sample but before the next event.
      if (!ping_pong_) lat_us->push_back((now_ns() - t0) / 1e3);
      if (!write_all(rq_, reply_.data(), reply_.size())) return false;
    }
    return !ping_pong_ || read_done(apps_.front().ctl.get(), lat_us);
  }
  std::vector<pid_t> apps() const override { return apps_.pids(); }
  std::vector<Ctl*> ctls() override { return apps_.ctls(); }

 private:
  bool ping_pong_;
  std::string event_, reply_, request_;
  int ev_ = -1, rq_ = -1;
  Apps apps_;
};

class GdbusExchange : public Exchange {
 public:
  explicit GdbusExchange(const Setup& s) : body_(request_body(s.body_size)) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    apps_.add(spawn_app(app_args("gdbus", s), s.cpu, {sv[1]}));
    ::close(sv[1]);
    // GDBus delivers to the context that is the thread's default when the object is registered, so
    // this happens between push and pop, and on_call runs while ctx_ is iterated.
    g_main_context_push_thread_default(ctx_);
    conn_ = peer_connection(sv[0], true);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(conn_, kBusPath, bench_interface(), &vtable, this, nullptr,
                                      nullptr);
    g_main_context_pop_thread_default(ctx_);
    attach_tick(ctx_);
  }
  ~GdbusExchange() override {
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
    // Runs what the close left queued on ctx_ before it is dropped.
    while (g_main_context_iteration(ctx_, FALSE)) {
    }
    g_main_context_unref(ctx_);
  }
  bool ready() { return apps_.all_ready(); }
  bool run(long n, std::vector<double>* lat_us) override {
    for (long i = 0; i < n; ++i) {
      answered_ = false;
      sent_ns_ = now_ns();
      g_dbus_connection_emit_signal(conn_, nullptr, kBusPath, kBusInterface, "Request",
                                    g_variant_new("(iiibisis)", 1, 1, 1, FALSE, kReqId, kUri,
                                                  kReqType, body_.c_str()),
                                    nullptr);
      const std::int64_t deadline = sent_ns_ + 10'000'000'000;
      while (!answered_) {
        if (now_ns() > deadline) return false;
        // Blocks until a source is ready; the tick wakes it every 100 ms, so the ten-second
        // deadline is looked at even when the peer is silent.
        g_main_context_iteration(ctx_, TRUE);
      }
      lat_us->push_back((answered_ns_ - sent_ns_) / 1e3);
    }
    return true;
  }
  std::vector<pid_t> apps() const override { return apps_.pids(); }
  std::vector<Ctl*> ctls() override { return apps_.ctls(); }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<GdbusExchange*>(data);
    // Stamped before the reply is sent, so replying is not in the round trip.
    self->answered_ns_ = now_ns();
    self->answered_ = true;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", 0));
  }

  std::string body_;
  GMainContext* ctx_ = g_main_context_new();
  GDBusConnection* conn_ = nullptr;
  std::int64_t sent_ns_ = 0, answered_ns_ = 0;
  bool answered_ = false;
  Apps apps_;
};

template <typename T>
std::unique_ptr<Exchange> started(std::unique_ptr<T> x) {
  if (x->ready()) return x;
  std::fprintf(stderr, "bench: an application process did not get ready\n");
  return nullptr;
}

}  // namespace

std::unique_ptr<Exchange> start_exchange(const Setup& s) {
  pin_self(s.cpu);
  switch (s.kind) {
    case Kind::kLibRequest:
      if (s.blocking) return started(std::make_unique<BlockingLibExchange>(s));
      return started(std::make_unique<LibExchange>(s));
    case Kind::kLibNotify:
      return started(std::make_unique<LibExchange>(s));
    case Kind::kGdbus:
      return started(std::make_unique<GdbusExchange>(s));
    default:
      return started(std::make_unique<FloorExchange>(s));
  }
}

}  // namespace bench
