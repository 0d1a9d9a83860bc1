// Test harness for the RPC-port facility: a private runtime directory, a
// service on its own thread and GMainContext, and a proxy whose events are
// recorded on the test thread (which iterates the default context).
#ifndef RPC_PORT_HARNESS_HH
#define RPC_PORT_HARNESS_HH

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rpc-port-service.hh"
#include "rpc-port.h"
#include "wake_source.hh"

namespace rpt {

inline long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Iterates the default context until pred() holds or timeout_ms passes (a
// backstop for a loaded machine: a wait that succeeds ends at once).
inline bool loop_until(const std::function<bool()>& pred, int timeout_ms = 10000) {
  long long end = now_ms() + timeout_ms;
  while (!pred()) {
    if (now_ms() >= end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

inline void loop_for(int ms) {
  loop_until([] { return false; }, ms);
}

// A pace to judge "at once" by: a thread that makes `turns` turns of a
// 100 ms sleep unless stopped first. On a loaded machine its turns slow down
// with everything else, so "ended before the witness ran out" compares a
// wait with the machine's own pace rather than with a clock.
class TurnWitness {
 public:
  explicit TurnWitness(int turns)
      : thread_([this, turns] {
          for (int made = 0; made < turns && !stop_; ++made) g_usleep(100 * 1000);
          ran_out_ = !stop_;
        }) {}
  TurnWitness(const TurnWitness&) = delete;
  TurnWitness& operator=(const TurnWitness&) = delete;
  ~TurnWitness() { stop(); }

  // Stops it; true when it had made all its turns by then.
  bool stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return ran_out_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> ran_out_{false};
  std::thread thread_;
};

// A private runtime directory that RPC_PORT_RUNTIME_DIR points at.
class RuntimeDir {
 public:
  RuntimeDir() {
    gchar* dir = g_dir_make_tmp("rpc-port-test-XXXXXX", nullptr);
    path_ = dir;
    g_free(dir);
    setenv("RPC_PORT_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~RuntimeDir() {
    unsetenv("RPC_PORT_RUNTIME_DIR");
    remove_tree(path_);
  }
  const std::string& path() const { return path_; }

 private:
  static void remove_tree(const std::string& path) {
    GDir* dir = g_dir_open(path.c_str(), 0, nullptr);
    if (dir != nullptr) {
      while (const gchar* name = g_dir_read_name(dir)) {
        std::string child = path + "/" + name;
        if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR) &&
            !g_file_test(child.c_str(), G_FILE_TEST_IS_SYMLINK))
          remove_tree(child);
        else
          g_remove(child.c_str());
      }
      g_dir_close(dir);
    }
    g_rmdir(path.c_str());
  }
  std::string path_;
};

// A thread iterating its own GMainContext.
class LoopThread {
 public:
  LoopThread()
      : ctx_(g_main_context_new()),
        loop_(g_main_loop_new(ctx_, FALSE)),
        wake_(std::make_unique<orvane_test::WakeSource>(ctx_)) {
    std::promise<void> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, &started] {
      g_main_context_push_thread_default(ctx_);
      // Signalled from inside the running loop, so a quit can't come first.
      GSource* idle = g_idle_source_new();
      g_source_set_callback(idle, [](gpointer p) -> gboolean {
        static_cast<std::promise<void>*>(p)->set_value();
        return G_SOURCE_REMOVE;
      }, &started, nullptr);
      g_source_attach(idle, ctx_);
      g_source_unref(idle);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(ctx_);
    });
    ready.wait();
  }
  ~LoopThread() {
    g_main_loop_quit(loop_);
    thread_.join();
    wake_.reset();  // made before the thread started, freed after it stopped
    g_main_loop_unref(loop_);
    g_main_context_unref(ctx_);
  }
  GMainContext* ctx() const { return ctx_; }

  // Runs fn on the thread and waits for it.
  void run(std::function<void()> fn) { wake_->run(std::move(fn)); }

 private:
  GMainContext* ctx_;
  GMainLoop* loop_;
  std::unique_ptr<orvane_test::WakeSource> wake_;
  std::thread thread_;
};

// A parcel that frees itself.
struct ParcelDeleter {
  void operator()(rpc_port_parcel_s* p) const { rpc_port_parcel_destroy(p); }
};
using Parcel = std::unique_ptr<rpc_port_parcel_s, ParcelDeleter>;

inline Parcel make_parcel(std::initializer_list<int> ints) {
  rpc_port_parcel_h p = nullptr;
  rpc_port_parcel_create(&p);
  for (int v : ints) rpc_port_parcel_write_int32(p, v);
  return Parcel(p);
}

inline int first_int(rpc_port_parcel_h p) {
  int v = -1000;
  rpc_port_parcel_read_int32(p, &v);
  return v;
}

// 4 bytes little-endian, as lengths and numbers go on the wire.
inline std::string u32le(std::uint32_t v) {
  std::string h(4, '\0');
  for (int i = 0; i < 4; ++i) h[i] = static_cast<char>(v >> (8 * i));
  return h;
}

// A frame header: the body's length, then the call number it answers (0 for
// events, verdicts and anything sent before a request).
inline std::string frame_header(std::uint32_t len, std::uint32_t call = 0) {
  return u32le(len) + u32le(call);
}

// A service on its own thread, scripted by the test. Handlers record what
// happens; state is read from the test thread under the lock.
class TestService {
 public:
  enum class Verdict { kAccept, kReject, kLater };
  static constexpr const char* kAppId = "org.example.service";
  static constexpr const char* kPort = "test_port";

  explicit TestService(Verdict verdict = Verdict::kAccept, const std::string& dir = "")
      : verdict_(verdict) {
    thread_.run([this, dir] {
      rpcport::Service::Handlers h;
      h.on_connect = [this](rpcport::Connection& c) { on_connect(c); };
      h.on_request = [this](rpcport::Connection& c, rpc_port_parcel_h p) { on_request(c, p); };
      h.on_disconnect = [this](rpcport::Connection& c) { on_disconnect(c); };
      service_ = rpcport::Service::listen(kAppId, kPort, std::move(h), thread_.ctx(), &error_, dir);
    });
  }
  ~TestService() { stop(); }

  void stop() {
    thread_.run([this] { service_.reset(); });
  }
  bool listening() const { return service_ != nullptr; }
  int error() const { return error_; }
  std::string path() const { return service_ ? service_->path() : ""; }
  LoopThread& thread() { return thread_; }

  // Replies on the service's thread to each request (raw bytes of the request given).
  void set_on_request(std::function<void(rpcport::Connection&, rpc_port_parcel_h)> fn) {
    std::lock_guard<std::mutex> lock(mu_);
    on_request_ = std::move(fn);
  }

  int connects() const {
    std::lock_guard<std::mutex> lock(mu_);
    return connects_;
  }
  int disconnects() const {
    std::lock_guard<std::mutex> lock(mu_);
    return disconnects_;
  }
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  rpcport::PeerCredentials last_credentials() const {
    std::lock_guard<std::mutex> lock(mu_);
    return creds_;
  }
  // The most recent connection still open, or null. It stays valid until
  // on_disconnect, which waits for callers of with_connection.
  bool with_connection(const std::function<void(rpcport::Connection&)>& fn) {
    std::lock_guard<std::mutex> lock(mu_);
    if (open_.empty()) return false;
    fn(*open_.back());
    return true;
  }
  bool wait_requests(std::size_t n, int timeout_ms = 10000) {
    return loop_until([&] { return requests().size() >= n; }, timeout_ms);
  }

 private:
  void on_connect(rpcport::Connection& c) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++connects_;
      creds_ = c.credentials();
      open_.push_back(&c);
    }
    if (verdict_ == Verdict::kAccept) c.accept();
    if (verdict_ == Verdict::kReject) c.reject();
  }
  void on_request(rpcport::Connection& c, rpc_port_parcel_h p) {
    std::function<void(rpcport::Connection&, rpc_port_parcel_h)> fn;
    {
      std::lock_guard<std::mutex> lock(mu_);
      const void* raw = nullptr;
      size_t size = 0;
      rpc_port_parcel_get_raw(p, &raw, &size);
      requests_.emplace_back(static_cast<const char*>(raw), size);
      fn = on_request_;
    }
    if (fn) fn(c, p);
  }
  void on_disconnect(rpcport::Connection& c) {
    std::lock_guard<std::mutex> lock(mu_);
    ++disconnects_;
    for (auto it = open_.begin(); it != open_.end(); ++it)
      if (*it == &c) {
        open_.erase(it);
        break;
      }
  }

  Verdict verdict_;
  LoopThread thread_;
  std::unique_ptr<rpcport::Service> service_;
  int error_ = 0;
  mutable std::mutex mu_;
  std::function<void(rpcport::Connection&, rpc_port_parcel_h)> on_request_;
  int connects_ = 0;
  int disconnects_ = 0;
  rpcport::PeerCredentials creds_;
  std::vector<rpcport::Connection*> open_;
  std::vector<std::string> requests_;
};

// A proxy whose events are counted; optionally reads each received parcel or
// destroys itself inside one of its handlers.
class TestProxy {
 public:
  enum class DestroyIn { kNowhere, kConnected, kDisconnected, kRejected, kReceived };

  TestProxy() {
    EXPECT_EQ(rpc_port_proxy_create(&proxy_), RPC_PORT_ERROR_NONE);
    rpc_port_proxy_add_connected_event_cb(proxy_, on_connected, this);
    rpc_port_proxy_add_disconnected_event_cb(proxy_, on_disconnected, this);
    rpc_port_proxy_add_rejected_event_cb(proxy_, on_rejected, this);
    rpc_port_proxy_add_received_event_cb(proxy_, on_received, this);
  }
  ~TestProxy() {
    if (proxy_ != nullptr) rpc_port_proxy_destroy(proxy_);
  }

  int connect(const char* app = TestService::kAppId, const char* port = TestService::kPort) {
    return rpc_port_proxy_connect(proxy_, app, port);
  }
  rpc_port_proxy_h handle() const { return proxy_; }
  rpc_port_h callback_port() const {
    rpc_port_h p = nullptr;
    rpc_port_proxy_get_port(proxy_, RPC_PORT_PORT_CALLBACK, &p);
    return p;
  }
  bool wait_connected(int n = 1) { return loop_until([&] { return connected >= n; }); }

  DestroyIn destroy_in = DestroyIn::kNowhere;
  bool read_on_received = true;
  int connected = 0, disconnected = 0, rejected = 0, received = 0;
  rpc_port_h main_port = nullptr;
  std::string endpoint, port_name;
  std::vector<int> event_values;  // first int32 of each parcel read on received

 private:
  // Tears the proxy down when this is the chosen handler, then reads the
  // event's strings again: they must still be alive.
  void maybe_destroy(DestroyIn here, const char* ep, const char* pn) {
    if (destroy_in != here || proxy_ == nullptr) return;
    EXPECT_EQ(rpc_port_proxy_destroy(proxy_), RPC_PORT_ERROR_NONE);
    proxy_ = nullptr;
    endpoint = ep;
    port_name = pn;
  }
  static void on_connected(const char* ep, const char* pn, rpc_port_h port, void* data) {
    auto* self = static_cast<TestProxy*>(data);
    ++self->connected;
    self->main_port = port;
    self->endpoint = ep;
    self->port_name = pn;
    self->maybe_destroy(DestroyIn::kConnected, ep, pn);
  }
  static void on_disconnected(const char* ep, const char* pn, void* data) {
    auto* self = static_cast<TestProxy*>(data);
    ++self->disconnected;
    self->maybe_destroy(DestroyIn::kDisconnected, ep, pn);
  }
  static void on_rejected(const char* ep, const char* pn, void* data) {
    auto* self = static_cast<TestProxy*>(data);
    ++self->rejected;
    self->endpoint = ep;
    self->maybe_destroy(DestroyIn::kRejected, ep, pn);
  }
  static void on_received(const char* ep, const char* pn, void* data) {
    auto* self = static_cast<TestProxy*>(data);
    ++self->received;
    if (self->read_on_received) {
      rpc_port_parcel_h p = nullptr;
      rpc_port_parcel_create_from_port(&p, self->callback_port());
      self->event_values.push_back(p != nullptr ? first_int(p) : -1000);
      if (p != nullptr) rpc_port_parcel_destroy(p);
    }
    self->maybe_destroy(DestroyIn::kReceived, ep, pn);
  }

  rpc_port_proxy_h proxy_ = nullptr;
};

// A private runtime directory, a service and a proxy, for tests of the two
// sides together.
class PairTest : public ::testing::Test {
 protected:
  void start(TestService::Verdict verdict = TestService::Verdict::kAccept) {
    service_ = std::make_unique<TestService>(verdict);
    ASSERT_TRUE(service_->listening()) << service_->error();
  }
  void connect_and_wait() {
    ASSERT_EQ(proxy_.connect(), RPC_PORT_ERROR_NONE);
    ASSERT_TRUE(proxy_.wait_connected());
  }

  RuntimeDir dir_;
  std::unique_ptr<TestService> service_;
  TestProxy proxy_;
};

}  // namespace rpt

#endif  // RPC_PORT_HARNESS_HH
