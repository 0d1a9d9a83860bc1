// Service side: a listening socket, per-connection handshake, request frames
// and hang-ups, all dispatched on the service's GMainContext.
//
// Shared state lives in a ServiceState that the Service object and its one
// wake-up source hold: the listening socket and both sockets of every
// connection are in that source's ready set, so a request to one
// connection touches only that connection. A dispatch runs under the
// state's lock and first checks that the service still lives, so the
// Service may be destroyed from any thread.
// Handlers run with that lock held (it is recursive); the destructor tells
// on_disconnect about each open connection on the destroying thread.
#include <dlog.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "address.hh"
#include "fd_message.hh"
#include "orvane_config.h"
#include "parcel.hh"
#include "ready_set.hh"
#include "rpc-port-service.hh"
#include "stream.hh"
#include "unique_fd.hh"
#include "wire.hh"

namespace rpcport {
namespace {

namespace d = detail;

class ServiceConnection;

struct ServiceState {
  std::recursive_mutex mu;
  bool dead = false;
  GMainContext* ctx = nullptr;
  Service::Handlers handlers;
  std::map<std::uint64_t, std::shared_ptr<ServiceConnection>> connections;
  std::uint64_t next_id = 1;
  d::UniqueFd listen_fd;
  d::ReadySet ready;  // the listening socket and every connection's sockets
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;

  ~ServiceState() {
    if (ctx != nullptr) g_main_context_unref(ctx);
  }
};

// A socket's key in the ready set: 0 for the listening socket, else the
// connection's id and which of its ports.
constexpr std::uint64_t kListenKey = 0;
std::uint64_t ready_key(std::uint64_t id, bool callback) { return id << 1 | (callback ? 1u : 0u); }

// Sockets served per dispatch: with more ready, the rest wait for the next
// pass of the loop, after the other sources of the default priority.
constexpr std::size_t kReadyBatch = 32;

class ServiceConnection final : public Connection,
                                public std::enable_shared_from_this<ServiceConnection> {
 public:
  enum class Phase { kHandshake, kPending, kOpen, kClosing, kGone };

  ServiceConnection(std::uint64_t id, int fd, const PeerCredentials& creds,
                    std::shared_ptr<ServiceState> state)
      : id_(id), creds_(creds), state_(std::move(state)), main_(fd, "service", "main") {}

  std::uint64_t id() const override { return id_; }
  const PeerCredentials& credentials() const override { return creds_; }
  void accept() override { decide(d::kVerdictAccept); }
  void reject() override { decide(d::kVerdictReject); }
  // A frame on the main port answers the request read last.
  int send_main(rpc_port_parcel_h parcel) override { return send_parcel(&main_, parcel, last_call()); }
  int send_callback(rpc_port_parcel_h parcel) override { return send_parcel(callback(), parcel, 0); }
  int send_raw_main(const void* data, std::size_t size) override { return send_raw(&main_, data, size); }
  int send_raw_callback(const void* data, std::size_t size) override {
    return send_raw(callback(), data, size);
  }
  std::uint32_t last_call() const override { return last_call_.load(std::memory_order_relaxed); }
  void close() override;
  bool closed() const override;

  // Service thread, state lock held.
  bool start();  // false: not watched, and closed
  void on_main_ready();
  void finish();
  bool announced() const { return announced_; }
  bool gone() const;

 private:
  d::Stream* callback() const;
  Phase phase() const;
  void decide(std::uint8_t verdict);
  void hang_up();
  int send_parcel(d::Stream* stream, rpc_port_parcel_h parcel, std::uint32_t call);
  int send_raw(d::Stream* stream, const void* data, std::size_t size);
  void read_handshake();
  bool accept_handshake(std::vector<d::UniqueFd>* fds);
  void read_requests();
  bool serve_requests(rpc_port_parcel_s* request);
  void abandon();

  const std::uint64_t id_;
  const PeerCredentials creds_;
  std::shared_ptr<ServiceState> state_;
  d::Stream main_;
  mutable std::mutex mu_;  // phase_ and callback_
  Phase phase_ = Phase::kHandshake;
  std::unique_ptr<d::Stream> callback_;
  bool main_watched_ = false;  // in the ready set
  bool callback_watched_ = false;
  std::uint8_t handshake_[d::kFrameHeaderSize + d::kHandshakeBodySize] = {};
  std::size_t handshake_len_ = 0;
  bool announced_ = false;  // on_connect was called
  std::atomic<std::uint32_t> last_call_{0};
  rpc_port_parcel_s request_;  // each request in turn, its buffer reused
  bool reading_ = false;       // read_requests is running (a nested one uses its own parcel)
};

long long send_deadline() { return d::now_us() + ORVANE_CALL_TIMEOUT_MS * 1000LL; }

ServiceConnection::Phase ServiceConnection::phase() const {
  std::lock_guard<std::mutex> lock(mu_);
  return phase_;
}

d::Stream* ServiceConnection::callback() const {
  std::lock_guard<std::mutex> lock(mu_);
  return callback_.get();
}

bool ServiceConnection::closed() const { return phase() >= Phase::kClosing; }
bool ServiceConnection::gone() const { return phase() == Phase::kGone; }

// Both sockets down; the hang-up then wakes the service's loop, which
// finishes the connection there. Called from another thread (close, a
// failed send), that loop may free the connection as soon as the first
// socket is down, so it is kept until both are.
void ServiceConnection::hang_up() {
  auto keep = shared_from_this();
  main_.shutdown();
  if (d::Stream* cb = callback()) cb->shutdown();
}

void ServiceConnection::close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (phase_ >= Phase::kClosing) return;
    phase_ = Phase::kClosing;
  }
  hang_up();
}

void ServiceConnection::decide(std::uint8_t verdict) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (phase_ != Phase::kPending) return;
    // Open before the verdict leaves: the client may answer it at once.
    phase_ = verdict == d::kVerdictAccept ? Phase::kOpen : Phase::kClosing;
  }
  int rc = main_.send_frame(&verdict, 1, 0, send_deadline());
  // The client reads the verdict before it sees the hang-up.
  if (rc != RPC_PORT_ERROR_NONE || verdict != d::kVerdictAccept) hang_up();
}

int ServiceConnection::send_parcel(d::Stream* stream, rpc_port_parcel_h parcel, std::uint32_t call) {
  if (parcel == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  if (parcel->bytes.size() > kMaxFrameSize) return RPC_PORT_ERROR_INVALID_PARAMETER;
  if (phase() != Phase::kOpen || stream == nullptr) return RPC_PORT_ERROR_IO_ERROR;
  int rc = stream->send_frame(parcel->bytes.data(), parcel->bytes.size(), call, send_deadline());
  if (rc != RPC_PORT_ERROR_NONE) hang_up();  // half a frame may be on the wire
  return rc;
}

int ServiceConnection::send_raw(d::Stream* stream, const void* data, std::size_t size) {
  if (data == nullptr && size > 0) return RPC_PORT_ERROR_INVALID_PARAMETER;
  if (phase() != Phase::kOpen || stream == nullptr) return RPC_PORT_ERROR_IO_ERROR;
  int rc = stream->send_raw(data, size, send_deadline());
  if (rc != RPC_PORT_ERROR_NONE) hang_up();
  return rc;
}

bool ServiceConnection::start() {
  main_watched_ = state_->ready.add(main_.fd_locked(), ready_key(id_, false), d::ReadySet::Watch::kInput);
  if (!main_watched_) abandon();
  return main_watched_;
}

void ServiceConnection::on_main_ready() {
  Phase now = phase();
  if (now == Phase::kHandshake) {
    read_handshake();
  } else {
    read_requests();
  }
}

// The handshake arrives as exactly one frame with one descriptor attached;
// read no byte past it.
void ServiceConnection::read_handshake() {
  d::FdMessage<4> msg(handshake_ + handshake_len_, sizeof handshake_ - handshake_len_);
  ssize_t n;
  do {
    n = ::recvmsg(main_.fd_locked(), msg.get(), MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  std::vector<d::UniqueFd> fds;
  if (n > 0) fds = msg.take_fds();
  if (n <= 0 || msg.truncated()) {
    finish();
    return;
  }
  bool first_part = handshake_len_ == 0;
  handshake_len_ += static_cast<std::size_t>(n);
  // The descriptor must come with the first bytes, and only there.
  if ((first_part ? fds.size() != 1 : !fds.empty()) || (first_part && !accept_handshake(&fds))) {
    finish();
    return;
  }
  if (handshake_len_ < sizeof handshake_) return;
  if (d::get_u32le(handshake_) != d::kHandshakeBodySize || d::get_u32le(handshake_ + 4) != 0 ||
      std::memcmp(handshake_ + d::kFrameHeaderSize, d::kHandshakeMagic, sizeof d::kHandshakeMagic) != 0 ||
      handshake_[sizeof handshake_ - 1] != d::kProtocolVersion) {
    finish();
    return;
  }
  d::trace_frame("service", "recv", "main", d::kHandshakeBodySize);
  {
    std::lock_guard<std::mutex> lock(mu_);
    phase_ = Phase::kPending;
  }
  callback_watched_ =
      state_->ready.add(callback_->fd_locked(), ready_key(id_, true), d::ReadySet::Watch::kHangup);
  if (!callback_watched_) {
    finish();
    return;
  }
  announced_ = true;
  if (state_->handlers.on_connect) state_->handlers.on_connect(*this);
}

// Takes the passed descriptor as the callback port when it is a socket.
bool ServiceConnection::accept_handshake(std::vector<d::UniqueFd>* fds) {
  struct stat st;
  if (::fstat((*fds)[0].get(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  auto stream = std::make_unique<d::Stream>((*fds)[0].release(), "service", "callback");
  std::lock_guard<std::mutex> lock(mu_);
  callback_ = std::move(stream);
  return true;
}

void ServiceConnection::read_requests() {
  d::Fill fill;
  {
    auto lock = main_.lock_reads();
    fill = main_.fill_front();
  }
  // Nothing may come before the verdict; after close() nothing more is read.
  if (phase() != Phase::kOpen) {
    if (fill != d::Fill::kAgain) finish();
    return;
  }
  rpc_port_parcel_s nested;
  rpc_port_parcel_s* request = reading_ ? &nested : &request_;
  bool outer = !reading_;
  reading_ = true;
  bool open = serve_requests(request);
  if (outer) reading_ = false;
  if (open && fill == d::Fill::kEof) finish();
}

// Every whole request in the buffer, in turn; false once the connection ends.
bool ServiceConnection::serve_requests(rpc_port_parcel_s* request) {
  for (;;) {
    d::FrameState state;
    std::uint32_t call = 0;
    {
      auto lock = main_.lock_reads();
      state = main_.take_frame(&request->bytes, &call);
    }
    if (state == d::FrameState::kIncomplete) return true;
    if (state == d::FrameState::kTooLarge || !d::parcel_bytes_valid(request->bytes.data(), request->bytes.size())) {
      finish();
      return false;
    }
    last_call_.store(call, std::memory_order_relaxed);
    request->pos = 0;
    if (state_->handlers.on_request) state_->handlers.on_request(*this, request);
    if (phase() != Phase::kOpen) return false;
  }
}

// Ends the connection on the service thread and tells the handler.
void ServiceConnection::finish() {
  auto keep = shared_from_this();
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (phase_ == Phase::kGone) return;
    phase_ = Phase::kGone;
  }
  abandon();
  if (announced_ && state_->handlers.on_disconnect) state_->handlers.on_disconnect(*this);
  state_->connections.erase(id_);
}

// Stops watching and closes both sockets, telling no one.
void ServiceConnection::abandon() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    phase_ = Phase::kGone;
  }
  if (main_watched_) state_->ready.remove(main_.fd_locked());
  if (d::Stream* cb = callback(); cb != nullptr && callback_watched_) state_->ready.remove(cb->fd_locked());
  main_watched_ = callback_watched_ = false;
  hang_up();
  main_.close();
  if (d::Stream* cb = callback()) cb->close();
}

// Every connection waiting on the listening socket, each watched from now on.
void accept_clients(const std::shared_ptr<ServiceState>& state) {
  for (;;) {
    int fd = ::accept4(state->listen_fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;  // EAGAIN, or a shortage (EMFILE): the next wake-up retries
    }
    d::UniqueFd client(fd);
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0) continue;
    PeerCredentials creds;
    creds.pid = cred.pid;
    creds.uid = cred.uid;
    creds.gid = cred.gid;
    try {
      std::uint64_t id = state->next_id++;
      auto conn = std::make_shared<ServiceConnection>(id, client.release(), creds, state);
      state->connections[id] = conn;
      if (!conn->start()) state->connections.erase(id);
    } catch (const std::bad_alloc&) {
      // client was released into a connection or is closed with it
    }
  }
}

// One socket that the ready set found ready. A connection that ended
// earlier in the same batch has left the table and is skipped.
void serve_ready(const std::shared_ptr<ServiceState>& state, std::uint64_t key) {
  if (key == kListenKey) return accept_clients(state);
  auto it = state->connections.find(key >> 1);
  if (it == state->connections.end()) return;
  std::shared_ptr<ServiceConnection> conn = it->second;
  if (conn->gone()) return;
  if ((key & 1) != 0)
    conn->finish();  // the callback port hung up
  else
    conn->on_main_ready();
}

gboolean ready_cb(gpointer data) {
  std::shared_ptr<ServiceState> state = *static_cast<std::shared_ptr<ServiceState>*>(data);
  std::lock_guard<std::recursive_mutex> lock(state->mu);
  std::uint64_t keys[kReadyBatch];
  std::size_t n = state->dead ? 0 : state->ready.take(keys, kReadyBatch);
  for (std::size_t i = 0; i < n && !state->dead; ++i) serve_ready(state, keys[i]);
  return G_SOURCE_CONTINUE;
}

void free_state(gpointer p) { delete static_cast<std::shared_ptr<ServiceState>*>(p); }

int errno_code(int err) {
  return err == EACCES || err == EPERM || err == EROFS ? RPC_PORT_ERROR_PERMISSION_DENIED
                                                       : RPC_PORT_ERROR_IO_ERROR;
}

// A socket file that nobody answers on is stale and goes; a live one or any
// other kind of file stays.
int clear_path(const std::string& path, const struct sockaddr_un& addr) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? RPC_PORT_ERROR_NONE : errno_code(errno);
  if (!S_ISSOCK(st.st_mode)) return RPC_PORT_ERROR_IO_ERROR;
  d::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe.valid()) return RPC_PORT_ERROR_IO_ERROR;
  if (::connect(probe.get(), reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr) == 0)
    return RPC_PORT_ERROR_IO_ERROR;  // a live service holds the name
  if (errno != ECONNREFUSED) return errno_code(errno);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno_code(errno);
  return RPC_PORT_ERROR_NONE;
}

// Whoever may write to the directory, or to any folder above it, could move
// our socket aside and listen in its place, so only a private one of our own
// on a safe path will do.
int check_dir(const std::string& dir) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return errno_code(errno);
  std::string why = unsafe_service_path(dir, ::geteuid());
  if (why.empty()) return RPC_PORT_ERROR_NONE;
  dlog_print(DLOG_ERROR, "RPC_PORT", "refusing to listen in %s: %s", dir.c_str(), why.c_str());
  return RPC_PORT_ERROR_PERMISSION_DENIED;
}

int bind_socket(const std::string& dir, ServiceState* state) {
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return errno_code(errno);
  int checked = check_dir(dir);
  if (checked != RPC_PORT_ERROR_NONE) return checked;
  struct sockaddr_un addr;
  if (!d::make_address(state->path, &addr)) return RPC_PORT_ERROR_INVALID_PARAMETER;
  int rc = clear_path(state->path, addr);
  if (rc != RPC_PORT_ERROR_NONE) return rc;
  d::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return RPC_PORT_ERROR_IO_ERROR;
  if (::bind(fd.get(), reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), SOMAXCONN) != 0)
    return errno_code(errno);
  struct stat st;
  if (::stat(state->path.c_str(), &st) == 0) {
    state->dev = st.st_dev;
    state->ino = st.st_ino;
  }
  state->listen_fd = std::move(fd);
  return RPC_PORT_ERROR_NONE;
}

// Everything down; the socket file goes only while it is still ours.
void teardown(ServiceState* state) {
  std::lock_guard<std::recursive_mutex> lock(state->mu);
  if (state->dead) return;
  state->dead = true;
  auto connections = std::move(state->connections);
  for (auto& entry : connections) entry.second->finish();
  state->ready.detach();
  struct stat st;
  if (state->listen_fd.valid() && ::stat(state->path.c_str(), &st) == 0 && st.st_dev == state->dev &&
      st.st_ino == state->ino)
    ::unlink(state->path.c_str());
  state->listen_fd.reset();
}

class ServiceImpl final : public Service {
 public:
  explicit ServiceImpl(std::shared_ptr<ServiceState> state) : state_(std::move(state)) {}
  ~ServiceImpl() override { teardown(state_.get()); }
  std::string path() const override { return state_->path; }
  std::vector<Connection*> connections() override {
    std::lock_guard<std::recursive_mutex> lock(state_->mu);
    std::vector<Connection*> out;
    for (auto& entry : state_->connections)
      if (entry.second->announced() && !entry.second->gone()) out.push_back(entry.second.get());
    return out;
  }

 private:
  std::shared_ptr<ServiceState> state_;
};

std::unique_ptr<Service> listen_or_throw(const std::string& app_id, const std::string& port_name,
                                         Service::Handlers handlers, GMainContext* ctx, int* error,
                                         const std::string& dir) {
  auto fail = [error](int code) -> std::unique_ptr<Service> {
    if (error != nullptr) *error = code;
    return nullptr;
  };
  if (!is_safe_component(app_id) || !is_safe_component(port_name))
    return fail(RPC_PORT_ERROR_INVALID_PARAMETER);
  auto state = std::make_shared<ServiceState>();
  std::string where = dir.empty() ? runtime_dir() : dir;
  state->path = socket_path(where, app_id, port_name);
  int rc = bind_socket(where, state.get());
  if (rc != RPC_PORT_ERROR_NONE) return fail(rc);
  state->ctx = g_main_context_ref(ctx != nullptr ? ctx : g_main_context_default());
  state->handlers = std::move(handlers);
  auto service = std::make_unique<ServiceImpl>(state);
  state->ready.attach(state->ctx, ready_cb, new std::shared_ptr<ServiceState>(state), free_state);
  if (!state->ready.add(state->listen_fd.get(), kListenKey, d::ReadySet::Watch::kInput))
    return fail(RPC_PORT_ERROR_IO_ERROR);
  if (error != nullptr) *error = RPC_PORT_ERROR_NONE;
  return service;
}

}  // namespace

std::unique_ptr<Service> Service::listen(const std::string& app_id, const std::string& port_name,
                                         Handlers handlers, GMainContext* ctx, int* error,
                                         const std::string& dir) {
  try {
    return listen_or_throw(app_id, port_name, std::move(handlers), ctx, error, dir);
  } catch (const std::bad_alloc&) {
    if (error != nullptr) *error = RPC_PORT_ERROR_OUT_OF_MEMORY;
    return nullptr;
  }
}

}  // namespace rpcport
