/*
 * Plays the service end of the RPC port for tests, on its own thread and GLib context, while the
 * test thread pumps the default context. Tests script the behaviour through setters; a request
 * that decodes is recorded and then answered by the reply function if one is set, else by the
 * chosen answer mode. Script and records are shared by both threads under one mutex. Sends from
 * the test thread are run on the service thread, which owns the service and its connections, and
 * the caller waits for them.
 */
#include "fake_service.hh"

#include <ftw.h>
#include <glib.h>
#include <rpc-port-service.hh>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "orvane_config.h"
#include "scoped_env.hh"
#include "wake_source.hh"

namespace orvane_test {

namespace {

using Clock = std::chrono::steady_clock;

std::string make_base_dir() {
  std::string tmpl = std::string(g_get_tmp_dir()) + "/orvane-fake-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  return tmpl;
}

// FTW_DEPTH visits a directory's contents before the directory itself, which remove() needs to
// find it empty; FTW_PHYS removes links instead of walking into what they point at.
void remove_tree(const std::string& dir) {
  nftw(
      dir.c_str(),
      [](const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// Builds a parcel that holds nothing but the leading marker. The caller destroys it.
rpc_port_parcel_h marker_parcel(std::int32_t marker) {
  rpc_port_parcel_h p = nullptr;
  rpc_port_parcel_create(&p);
  rpc_port_parcel_write_int32(p, marker);
  return p;
}

}  // namespace

// Tests pred before the deadline, so a condition that already holds succeeds even with a timeout
// of 0. Must run on a thread that may iterate the default context.
bool run_default_loop_until(const std::function<bool()>& pred, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (pred()) return true;
    if (Clock::now() >= deadline) return false;
    // Dispatches without blocking, and at most 100 times a round, so a source that is always ready
    // cannot keep the deadline from being checked.
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void run_default_loop_for(int ms) {
  run_default_loop_until([] { return false; }, ms);
}

// Members are initialised in the order they stand, and some depend on it: the paths come from
// base, the loop and wake from ctx. The thread starts in the constructor body, when all of them
// exist.
struct FakeService::Impl {
  std::string base = make_base_dir();
  std::string run_dir = base + "/rpc";
  std::string pkg_dir = base + "/packages";
  ScopedEnv run_env{"RPC_PORT_RUNTIME_DIR", run_dir};
  ScopedEnv pkg_env{"PACKAGE_INFO_DIR", pkg_dir};

  GMainContext* ctx = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(ctx, FALSE);
  std::thread thread;
  std::unique_ptr<rpcport::Service> service;  // touched on the service thread only

  // Guards the script and the records below. It is not recursive, so code holding it must not call
  // a method that locks it again.
  mutable std::mutex mu;
  // The script.
  bool reject = false;
  // Leaves a new connection neither accepted nor rejected; it is not counted either.
  bool never_decide = false;
  bool update_ready = false;
  Answer answer = Answer::kNormal;
  // Result codes by method; a method without an entry gets 0.
  std::map<std::int32_t, std::int32_t> results;
  std::vector<std::string> uris;
  std::function<rpc_port_parcel_h(const ovwire::Request&)> reply_fn;
  // What happened.
  std::vector<ovwire::Request> requests;
  ovwire::Delegate last_request_delegate;
  ovwire::Delegate last_reg_status_delegate;
  int accepted = 0;
  std::set<std::uint64_t> live;  // accepted and not yet hung up

  // Made before the thread starts, freed after it stops.
  std::unique_ptr<WakeSource> wake = std::make_unique<WakeSource>(ctx);

  Impl() {
    g_mkdir_with_parents(pkg_dir.c_str(), 0700);
    thread = std::thread([this] { g_main_loop_run(loop); });
  }

  // The order matters. The service is dropped on its own thread while the loop still runs; waiting
  // for that also proves the loop has started, so the quit cannot come too early and be lost. Only
  // after the join are the wake source, loop and context freed, and the folder goes last.
  ~Impl() {
    on_service_thread([this] { service.reset(); });
    g_main_loop_quit(loop);
    thread.join();
    wake.reset();
    g_main_loop_unref(loop);
    g_main_context_unref(ctx);
    remove_tree(base);
  }

  // Runs fn on the service thread and waits for it to finish.
  void on_service_thread(std::function<void()> fn) { wake->run(std::move(fn)); }

  void listen() {
    rpcport::Service::Handlers h;
    h.on_connect = [this](rpcport::Connection& c) { on_connect(c); };
    h.on_request = [this](rpcport::Connection& c, rpc_port_parcel_h p) { on_request(c, p); };
    h.on_disconnect = [this](rpcport::Connection& c) {
      std::lock_guard<std::mutex> lock(mu);
      live.erase(c.id());
    };
    // Capturing the locals by reference works because the call waits for the lambda to finish. If
    // listening fails, service stays null and later sends reach nobody.
    on_service_thread([&] {
      int err = 0;
      service = rpcport::Service::listen(ORVANE_THING_SERVICE_APP_ID, ORVANE_PORT_NAME, h, ctx,
                                         &err, run_dir);
      if (!service) std::fprintf(stderr, "fake service: listen failed (%d)\n", err);
    });
  }

  // Decides under the lock but accepts or rejects after releasing it, as the disconnect handler
  // takes the same mutex. An accepted connection is counted before accept() is called, so a client
  // that learns of it is already in the counts.
  void on_connect(rpcport::Connection& c) {
    bool refuse;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (never_decide) return;
      refuse = reject;
      if (!refuse) {
        ++accepted;
        live.insert(c.id());
      }
    }
    if (refuse)
      c.reject();
    else
      c.accept();
  }

  // With a result of -1 set for a method, a plain reply carries -1. The URI reply carries that
  // result beside the list, while the update-ready reply ignores it and carries just the flag.
  rpc_port_parcel_h default_reply(const ovwire::Request& r) {
    std::lock_guard<std::mutex> lock(mu);
    auto it = results.find(r.method);
    std::int32_t result = it == results.end() ? 0 : it->second;
    switch (r.method) {
      case ovwire::kIsUpdateReady: return ovwire::make_bool_reply(update_ready);
      case ovwire::kGetUris: return ovwire::make_uris_reply(uris, result);
      default: return ovwire::make_int_reply(result);
    }
  }

  // Takes ownership of p. Null sends nothing, so a reply function can return null to leave a
  // request unanswered.
  void send_and_destroy(rpcport::Connection& c, rpc_port_parcel_h p) {
    if (!p) return;
    c.send_main(p);
    rpc_port_parcel_destroy(p);
  }

  void on_request(rpcport::Connection& c, rpc_port_parcel_h parcel) {
    ovwire::Request r;
    // A parcel that does not decode is neither recorded nor answered.
    if (!ovwire::decode_request(parcel, &r)) return;
    Answer how;
    std::function<rpc_port_parcel_h(const ovwire::Request&)> fn;
    {
      std::lock_guard<std::mutex> lock(mu);
      // Recorded before any reply goes out, so a test that sees the request here cannot assume the
      // client has its answer yet.
      requests.push_back(r);
      if (r.method == ovwire::kSetRequestCb) last_request_delegate = r.delegate;
      if (r.method == ovwire::kSetCloudRegStatusCb) last_reg_status_delegate = r.delegate;
      how = answer;
      fn = reply_fn;
    }
    // Runs on a copy and without the lock, so the function may itself call the setters or read the
    // records. It takes precedence over the answer mode.
    if (fn) {
      send_and_destroy(c, fn(r));
      return;
    }
    switch (how) {
      case Answer::kNormal:
        send_and_destroy(c, default_reply(r));
        break;
      case Answer::kNever:
        break;
      case Answer::kHangUp:
        c.close();
        break;
      case Answer::kGarbage: {
        // A frame announcing more bytes than any frame may hold.
        static const unsigned char kBroken[] = {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 'x', 'y'};
        c.send_raw_main(kBroken, sizeof(kBroken));
        break;
      }
      case Answer::kSkipThenReply:
        // Two parcels holding only other markers go out ahead of the real reply, on the same port.
        send_and_destroy(c, marker_parcel(ovwire::kEvent));
        send_and_destroy(c, marker_parcel(ovwire::kGetUris));
        send_and_destroy(c, default_reply(r));
        break;
      case Answer::kChatter:
        chatter(c.id());
        break;
      case Answer::kTwice:
        // The reply is built twice because each send destroys its parcel.
        send_and_destroy(c, default_reply(r));
        send_and_destroy(c, default_reply(r));
        break;
    }
  }

  // Sends a non-reply parcel on connection id's main port every 50 ms for as
  // long as the connection is up, on the service thread.
  struct Chatter {
    Impl* impl;
    std::uint64_t id;
  };
  // Looks the connection up afresh on each tick. The timer ends when the service is gone, the id
  // is no longer listed, the connection is closed or a send fails.
  static gboolean chatter_tick(gpointer data) {
    auto* ch = static_cast<Chatter*>(data);
    Impl* self = ch->impl;
    if (!self->service) return G_SOURCE_REMOVE;
    for (rpcport::Connection* c : self->service->connections()) {
      if (c->id() != ch->id) continue;
      if (c->closed()) return G_SOURCE_REMOVE;
      rpc_port_parcel_h p = marker_parcel(ovwire::kEvent);
      int rc = c->send_main(p);
      rpc_port_parcel_destroy(p);
      return rc == 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }
    return G_SOURCE_REMOVE;
  }
  void chatter(std::uint64_t id) {
    GSource* timer = g_timeout_source_new(50);
    // The source owns the Chatter: the destroy notify deletes it however the timer ends, be it a
    // tick returning G_SOURCE_REMOVE or the context being freed.
    g_source_set_callback(timer, chatter_tick, new Chatter{this, id},
                          [](gpointer p) { delete static_cast<Chatter*>(p); });
    g_source_attach(timer, ctx);
    // Drops the creation reference; the context holds its own while the source is attached.
    g_source_unref(timer);
  }

  // Runs fn for every accepted connection still up, on the service thread.
  void for_each_client(const std::function<void(rpcport::Connection&)>& fn) {
    on_service_thread([&] {
      if (!service) return;
      for (rpcport::Connection* c : service->connections()) {
        bool accepted_here;
        {
          std::lock_guard<std::mutex> lock(mu);
          // Leaves out connections still undecided or rejected. The lock is released before fn
          // runs, so fn may close the connection and the disconnect handler can still lock.
          accepted_here = live.count(c->id()) > 0;
        }
        if (accepted_here && !c->closed()) fn(*c);
      }
    });
  }
};

// Returns n framed request events, with ids 0 to n-1, as one string, so a test can hand them over
// in a single raw send.
std::string request_event_frames(const ovwire::Delegate& d, int n, const std::string& uri,
                                 const std::string& body) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    rpc_port_parcel_h p = ovwire::make_request_event(d, i, uri, 0, body);
    const void* raw = nullptr;
    size_t size = 0;
    rpc_port_parcel_get_raw(p, &raw, &size);
    std::uint8_t header[rpcport::kFrameHeaderBytes] = {};
    // The size goes into the first four bytes, lowest byte first: 300 becomes 2c 01 00 00. The
    // rest of the header stays zero.
    for (int b = 0; b < 4; ++b) header[b] = static_cast<std::uint8_t>(size >> (8 * b));
    out.append(reinterpret_cast<const char*>(header), sizeof header);
    // Copied before the parcel is destroyed, since raw points into it.
    out.append(static_cast<const char*>(raw), size);
    rpc_port_parcel_destroy(p);
  }
  return out;
}

// The manifest is written before listening starts, so the package counts as installed by the time
// a client can connect.
FakeService::FakeService(bool listen) : impl_(std::make_unique<Impl>()) {
  set_package_installed(true);
  if (listen) impl_->listen();
}

// Defined here because Impl is a complete type only in this file.
FakeService::~FakeService() = default;

void FakeService::set_reject(bool reject) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->reject = reject;
}

void FakeService::set_never_decide(bool never) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->never_decide = never;
}

void FakeService::set_update_ready(bool update_ready) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->update_ready = update_ready;
}

// Applies to requests handled from now on; one already being answered keeps the mode it copied.
void FakeService::set_answer(Answer answer) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->answer = answer;
}

void FakeService::set_result(std::int32_t method, std::int32_t result) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->results[method] = result;
}

void FakeService::set_uris(const std::vector<std::string>& uris) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->uris = uris;
}

// Being installed means that a manifest named after the app id exists in the package folder.
void FakeService::set_package_installed(bool installed) {
  std::string manifest = impl_->pkg_dir + "/" + ORVANE_THING_SERVICE_APP_ID + ".xml";
  if (installed)
    g_file_set_contents(manifest.c_str(), "<manifest/>\n", -1, nullptr);
  else
    std::remove(manifest.c_str());
}

// An empty function hands the answering back to the answer mode.
void FakeService::set_reply_fn(std::function<rpc_port_parcel_h(const ovwire::Request&)> fn) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->reply_fn = std::move(fn);
}

const std::string& FakeService::runtime_dir() const { return impl_->run_dir; }

std::vector<ovwire::Request> FakeService::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

// Filters the copy made by the other overload and takes no lock itself, as that one locks already.
std::vector<ovwire::Request> FakeService::requests(std::int32_t method) const {
  std::vector<ovwire::Request> out;
  for (auto& r : requests())
    if (r.method == method) out.push_back(r);
  return out;
}

void FakeService::clear_requests() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->requests.clear();
}

// Pumps the default loop while waiting, so the client's own callbacks can run. n is the total
// since the last clear_requests(), not the number of new ones: with 2 recorded, waiting for one
// more takes n = 3.
bool FakeService::wait_for_requests(std::size_t n, int timeout_ms) {
  return run_default_loop_until(
      [&] {
        std::lock_guard<std::mutex> lock(impl_->mu);
        return impl_->requests.size() >= n;
      },
      timeout_ms);
}

// Never goes down; connected_count() is the one that falls when a client hangs up.
int FakeService::accepted_count() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->accepted;
}

int FakeService::connected_count() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return static_cast<int>(impl_->live.size());
}

void FakeService::send_request_event(const ovwire::Delegate& d, std::int32_t req_id,
                                     const std::string& uri, std::int32_t req_type,
                                     const std::string& body) {
  send_event(ovwire::make_request_event(d, req_id, uri, req_type, body));
}

void FakeService::send_reg_status_event(const ovwire::Delegate& d, bool status) {
  send_event(ovwire::make_reg_status_event(d, status));
}

// Takes ownership of parcel and sends the same one to each accepted client. Destroying it
// afterwards is fine because for_each_client() returns only when the sends are done.
void FakeService::send_event(rpc_port_parcel_h parcel) {
  if (!parcel) return;
  impl_->for_each_client([&](rpcport::Connection& c) { c.send_callback(parcel); });
  rpc_port_parcel_destroy(parcel);
}

void FakeService::send_main(rpc_port_parcel_h parcel) {
  if (!parcel) return;
  impl_->for_each_client([&](rpcport::Connection& c) { c.send_main(parcel); });
  rpc_port_parcel_destroy(parcel);
}

// Adds no frame header: bytes must bring their own, as those from request_event_frames() do, or
// may be broken on purpose.
void FakeService::send_raw_callback(const std::string& bytes) {
  impl_->for_each_client(
      [&](rpcport::Connection& c) { c.send_raw_callback(bytes.data(), bytes.size()); });
}

void FakeService::send_raw_main(const std::string& bytes) {
  impl_->for_each_client(
      [&](rpcport::Connection& c) { c.send_raw_main(bytes.data(), bytes.size()); });
}

// Default-constructed until a request that sets the request callback has arrived, so wait for that
// request first.
ovwire::Delegate FakeService::last_request_delegate() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->last_request_delegate;
}

ovwire::Delegate FakeService::last_reg_status_delegate() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->last_reg_status_delegate;
}

void FakeService::close_clients() {
  impl_->for_each_client([](rpcport::Connection& c) { c.close(); });
}

}  // namespace orvane_test
