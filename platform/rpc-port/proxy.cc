// Proxy side: connecting to a service, watching the connection on the default
// main context and delivering its events one at a time.
//
// Events may tear the proxy down from inside a handler. Every dispatch holds
// the proxy (depth > 0); destroy then only marks it, and the last dispatch to
// unwind frees it. A finished connection is retired rather than freed for the
// same reason: its endpoint strings are what the running handler was given.
#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "address.hh"
#include "orvane_config.h"
#include "port.hh"
#include "rpc-port-service.hh"
#include "rpc-port.h"
#include "unique_fd.hh"
#include "wire.hh"

namespace d = rpcport::detail;

namespace {

// The callback port is served before the main port's hang-up, so events that
// arrived before the service went away are still delivered.
constexpr int kCallbackPriority = G_PRIORITY_DEFAULT - 1;

template <typename Fn>
struct Handler {
  Fn fn;
  void* user_data;
};

struct Connection {
  rpc_port_proxy_s* proxy;
  std::string endpoint;
  std::string port_name;
  rpc_port_s* main;
  rpc_port_s* callback;
  GSource* main_watch = nullptr;
  GSource* callback_watch = nullptr;
  bool connected = false;  // the service has accepted
};

}  // namespace

struct rpc_port_proxy_s {
  std::vector<Handler<rpc_port_proxy_connected_event_cb>> on_connected;
  std::vector<Handler<rpc_port_proxy_disconnected_event_cb>> on_disconnected;
  std::vector<Handler<rpc_port_proxy_rejected_event_cb>> on_rejected;
  std::vector<Handler<rpc_port_proxy_received_event_cb>> on_received;
  std::unique_ptr<Connection> current;             // pending or up
  std::vector<std::unique_ptr<Connection>> retired;  // freed once no dispatch runs
  std::vector<std::unique_ptr<rpc_port_s>> ports;    // freed with the proxy
  int depth = 0;
  bool destroyed = false;
};

namespace {

// Holds the proxy for the length of one dispatch.
class DispatchScope {
 public:
  explicit DispatchScope(rpc_port_proxy_s* proxy) : proxy_(proxy) { ++proxy_->depth; }
  ~DispatchScope() {
    if (--proxy_->depth > 0) return;
    if (proxy_->destroyed)
      delete proxy_;
    else
      proxy_->retired.clear();
  }
  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;

 private:
  rpc_port_proxy_s* proxy_;
};

// True while c is still the proxy's live connection (a handler may have
// destroyed the proxy or let the connection go).
bool still_current(const Connection* c) {
  return !c->proxy->destroyed && c->proxy->current.get() == c;
}

GSource* watch_fd(int fd, GIOCondition cond, int priority, GUnixFDSourceFunc fn, Connection* c) {
  GSource* source = g_unix_fd_source_new(fd, cond);
  g_source_set_priority(source, priority);
  g_source_set_callback(source, G_SOURCE_FUNC(fn), c, nullptr);
  g_source_attach(source, nullptr);
  return source;
}

void unwatch(GSource** source) {
  if (*source == nullptr) return;
  g_source_destroy(*source);
  g_source_unref(*source);
  *source = nullptr;
}

// Ends the live connection: no more watching, sockets closed. The record
// stays until no dispatch runs; the ports stay with the proxy.
Connection* retire(rpc_port_proxy_s* proxy) {
  Connection* c = proxy->current.get();
  unwatch(&c->main_watch);
  unwatch(&c->callback_watch);
  c->main->drop_connection();
  c->main->stream.close();
  c->callback->stream.close();
  proxy->retired.push_back(std::move(proxy->current));
  return c;
}

template <typename Fn, typename... Args>
void emit(const Connection* c, std::vector<Handler<Fn>>& handlers, bool needs_current,
          Args... args) {
  rpc_port_proxy_s* proxy = c->proxy;
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    if (proxy->destroyed || (needs_current && !still_current(c))) return;
    Handler<Fn> h = handlers[i];
    h.fn(c->endpoint.c_str(), c->port_name.c_str(), args..., h.user_data);
  }
}

void finish_disconnected(Connection* c) {
  if (!still_current(c)) return;
  retire(c->proxy);
  emit(c, c->proxy->on_disconnected, false);
}

void finish_rejected(Connection* c) {
  retire(c->proxy);
  emit(c, c->proxy->on_rejected, false);
}

gboolean on_main_hangup(int, GIOCondition, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  DispatchScope scope(c->proxy);
  finish_disconnected(c);
  return G_SOURCE_CONTINUE;  // retire() has removed the source already
}

// Emits received once per whole frame in the callback port's buffer. A frame
// that no handler took is dropped: left there it would stall every later one.
void deliver_buffered(Connection* c) {
  d::Stream& stream = c->callback->stream;
  for (;;) {
    std::uint64_t taken;
    {
      auto lock = stream.lock_reads();
      d::FrameState state = stream.front_frame();
      if (state == d::FrameState::kTooLarge) {
        lock.unlock();
        finish_disconnected(c);
        return;
      }
      if (state != d::FrameState::kWhole) return;
      taken = stream.frames_taken();
    }
    emit(c, c->proxy->on_received, true);
    if (!still_current(c)) return;
    auto lock = stream.lock_reads();
    std::vector<std::uint8_t> unread;
    if (stream.frames_taken() == taken) stream.take_frame(&unread);
  }
}

gboolean on_callback_ready(int, GIOCondition, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  DispatchScope scope(c->proxy);
  d::Fill fill;
  {
    auto lock = c->callback->stream.lock_reads();
    fill = c->callback->stream.fill();
  }
  deliver_buffered(c);
  if (fill == d::Fill::kEof) finish_disconnected(c);
  return G_SOURCE_CONTINUE;
}

void become_connected(Connection* c) {
  c->connected = true;
  unwatch(&c->main_watch);
  // The main port is read only by callers waiting for replies; the loop just
  // listens for its hang-up.
  c->main_watch = watch_fd(c->main->stream.fd_locked(), static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR),
                           G_PRIORITY_DEFAULT, on_main_hangup, c);
  c->callback_watch =
      watch_fd(c->callback->stream.fd_locked(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
               kCallbackPriority, on_callback_ready, c);
  emit(c, c->proxy->on_connected, true, static_cast<rpc_port_h>(c->main));
}

// The service's answer to the handshake: accept, reject, or a hang-up (taken
// as a refusal, since the connection never came up).
gboolean on_verdict_ready(int, GIOCondition, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  DispatchScope scope(c->proxy);
  d::Stream& stream = c->main->stream;
  std::vector<std::uint8_t> verdict;
  d::FrameState state;
  d::Fill fill;
  {
    auto lock = stream.lock_reads();
    do {
      fill = stream.fill();
      state = stream.take_frame(&verdict);
    } while (fill == d::Fill::kData && state == d::FrameState::kIncomplete);
  }
  if (state == d::FrameState::kIncomplete && fill == d::Fill::kAgain) return G_SOURCE_CONTINUE;
  if (state == d::FrameState::kWhole && verdict.size() == 1 && verdict[0] == d::kVerdictAccept)
    become_connected(c);
  else
    finish_rejected(c);
  return G_SOURCE_CONTINUE;
}

int connect_errno_code(int err) {
  return err == EACCES || err == EPERM ? RPC_PORT_ERROR_PERMISSION_DENIED : RPC_PORT_ERROR_IO_ERROR;
}

// Connects to the service's socket and checks who listens there.
int open_service(const std::string& dir, const std::string& path, d::UniqueFd* out) {
  struct sockaddr_un addr;
  if (!d::make_address(path, &addr)) return RPC_PORT_ERROR_INVALID_PARAMETER;
  d::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return RPC_PORT_ERROR_IO_ERROR;
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<struct sockaddr*>(&addr), sizeof addr);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return connect_errno_code(errno);
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0) return RPC_PORT_ERROR_IO_ERROR;
  if (!rpcport::is_trusted_peer(d::effective_peer_uid(cred.uid), ::geteuid(), d::owner_of(dir)))
    return RPC_PORT_ERROR_PERMISSION_DENIED;
  *out = std::move(fd);
  return RPC_PORT_ERROR_NONE;
}

// The handshake frame, with the service's end of the callback port attached.
int send_handshake(int fd, int callback_end) {
  std::uint8_t frame[d::kFrameHeaderSize + d::kHandshakeBodySize];
  d::put_u32le(frame, d::kHandshakeBodySize);
  std::memcpy(frame + d::kFrameHeaderSize, d::kHandshakeMagic, sizeof d::kHandshakeMagic);
  frame[sizeof frame - 1] = d::kProtocolVersion;
  struct iovec iov = {frame, sizeof frame};
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  struct msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  struct cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
  cmsg->cmsg_level = SOL_SOCKET;
  cmsg->cmsg_type = SCM_RIGHTS;
  cmsg->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(cmsg), &callback_end, sizeof(int));
  ssize_t n;
  do {
    n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof frame)) {
    d::trace_frame("proxy", "send", "main", d::kHandshakeBodySize);
    return RPC_PORT_ERROR_NONE;
  }
  return RPC_PORT_ERROR_IO_ERROR;
}

int start_connect(rpc_port_proxy_s* proxy, const char* appid, const char* port_name) {
  std::string dir = rpcport::runtime_dir();
  d::UniqueFd main_fd;
  int rc = open_service(dir, rpcport::socket_path(dir, appid, port_name), &main_fd);
  if (rc != RPC_PORT_ERROR_NONE) return rc;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) < 0) return RPC_PORT_ERROR_IO_ERROR;
  d::UniqueFd callback_fd(pair[0]);
  d::UniqueFd service_end(pair[1]);
  rc = send_handshake(main_fd.get(), service_end.get());
  if (rc != RPC_PORT_ERROR_NONE) return rc;

  auto c = std::make_unique<Connection>();
  proxy->ports.reserve(proxy->ports.size() + 2);
  auto main_port = std::make_unique<rpc_port_s>(main_fd.release(), RPC_PORT_PORT_MAIN);
  auto callback_port = std::make_unique<rpc_port_s>(callback_fd.release(), RPC_PORT_PORT_CALLBACK);
  main_port->sibling = callback_port.get();
  callback_port->sibling = main_port.get();
  c->proxy = proxy;
  c->endpoint = appid;
  c->port_name = port_name;
  c->main = main_port.get();
  c->callback = callback_port.get();
  proxy->ports.push_back(std::move(main_port));
  proxy->ports.push_back(std::move(callback_port));
  c->main_watch = watch_fd(c->main->stream.fd_locked(),
                           static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                           G_PRIORITY_DEFAULT, on_verdict_ready, c.get());
  proxy->current = std::move(c);
  return RPC_PORT_ERROR_NONE;
}

template <typename Fn>
int add_handler(rpc_port_proxy_h proxy, std::vector<Handler<Fn>> rpc_port_proxy_s::*list, Fn fn,
                void* user_data) {
  if (proxy == nullptr || fn == nullptr || proxy->destroyed) return RPC_PORT_ERROR_INVALID_PARAMETER;
  try {
    (proxy->*list).push_back({fn, user_data});
  } catch (const std::bad_alloc&) {
    return RPC_PORT_ERROR_OUT_OF_MEMORY;
  }
  return RPC_PORT_ERROR_NONE;
}

}  // namespace

extern "C" {

int rpc_port_proxy_create(rpc_port_proxy_h* proxy) {
  if (proxy == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  auto* p = new (std::nothrow) rpc_port_proxy_s;
  if (p == nullptr) return RPC_PORT_ERROR_OUT_OF_MEMORY;
  *proxy = p;
  return RPC_PORT_ERROR_NONE;
}

int rpc_port_proxy_destroy(rpc_port_proxy_h proxy) {
  if (proxy == nullptr || proxy->destroyed) return RPC_PORT_ERROR_INVALID_PARAMETER;
  proxy->destroyed = true;
  if (proxy->current) retire(proxy);
  if (proxy->depth == 0) delete proxy;
  return RPC_PORT_ERROR_NONE;
}

int rpc_port_proxy_add_connected_event_cb(rpc_port_proxy_h proxy,
                                          rpc_port_proxy_connected_event_cb cb, void* user_data) {
  return add_handler(proxy, &rpc_port_proxy_s::on_connected, cb, user_data);
}

int rpc_port_proxy_add_disconnected_event_cb(rpc_port_proxy_h proxy,
                                             rpc_port_proxy_disconnected_event_cb cb,
                                             void* user_data) {
  return add_handler(proxy, &rpc_port_proxy_s::on_disconnected, cb, user_data);
}

int rpc_port_proxy_add_rejected_event_cb(rpc_port_proxy_h proxy, rpc_port_proxy_rejected_event_cb cb,
                                         void* user_data) {
  return add_handler(proxy, &rpc_port_proxy_s::on_rejected, cb, user_data);
}

int rpc_port_proxy_add_received_event_cb(rpc_port_proxy_h proxy, rpc_port_proxy_received_event_cb cb,
                                         void* user_data) {
  return add_handler(proxy, &rpc_port_proxy_s::on_received, cb, user_data);
}

int rpc_port_proxy_connect(rpc_port_proxy_h proxy, const char* appid, const char* port_name) {
  if (proxy == nullptr || appid == nullptr || port_name == nullptr || proxy->destroyed)
    return RPC_PORT_ERROR_INVALID_PARAMETER;
  try {
    if (!rpcport::is_safe_component(appid) || !rpcport::is_safe_component(port_name))
      return RPC_PORT_ERROR_INVALID_PARAMETER;
    if (proxy->current) return RPC_PORT_ERROR_INVALID_PARAMETER;  // pending or up already
    return start_connect(proxy, appid, port_name);
  } catch (const std::bad_alloc&) {
    return RPC_PORT_ERROR_OUT_OF_MEMORY;
  }
}

int rpc_port_proxy_get_port(rpc_port_proxy_h proxy, rpc_port_port_type_e type, rpc_port_h* port) {
  if (proxy == nullptr || port == nullptr || proxy->destroyed ||
      (type != RPC_PORT_PORT_MAIN && type != RPC_PORT_PORT_CALLBACK))
    return RPC_PORT_ERROR_INVALID_PARAMETER;
  const Connection* c = proxy->current.get();
  if (c == nullptr || !c->connected) return RPC_PORT_ERROR_IO_ERROR;
  *port = type == RPC_PORT_PORT_MAIN ? c->main : c->callback;
  return RPC_PORT_ERROR_NONE;
}

}  // extern "C"
