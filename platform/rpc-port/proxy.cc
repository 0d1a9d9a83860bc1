// Proxy side: connecting to a service, watching the connection on the default
// main context and delivering its events one at a time, a bounded batch per
// main-loop iteration.
//
// Threads, the counts of the proxy and of its connection record and who
// holds them: the contract of docs/architecture.md (destroy's order is at
// rpc_port_proxy_destroy).
#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <dlog.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "address.hh"
#include "fd_message.hh"
#include "orvane_config.h"
#include "parcel.hh"
#include "port.hh"
#include "rpc-port-service.hh"
#include "rpc-port.h"
#include "unique_fd.hh"
#include "wire.hh"

namespace d = rpcport::detail;

namespace {

constexpr const char kLogTag[] = "RPC_PORT";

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
  GSource* main_watch = nullptr;     // the verdict, while the service has not decided
  GSource* watch = nullptr;          // once accepted: events, and either port's hang-up
  gpointer main_tag = nullptr;       // the main port's descriptor in watch
  GSource* verdict_timer = nullptr;  // while the service has not decided
  bool connected = false;            // the service has accepted
  bool more_buffered = false;        // the watch was asked to run again at once
};

}  // namespace

struct rpc_port_proxy_s : lifetime::Counted {
  rpc_port_proxy_s();
  std::vector<Handler<rpc_port_proxy_connected_event_cb>> on_connected;
  std::vector<Handler<rpc_port_proxy_disconnected_event_cb>> on_disconnected;
  std::vector<Handler<rpc_port_proxy_rejected_event_cb>> on_rejected;
  std::vector<Handler<rpc_port_proxy_received_event_cb>> on_received;
  std::shared_ptr<Connection> current;             // pending or up
  std::vector<std::unique_ptr<rpc_port_s>> ports;  // freed with the proxy
  std::mutex ports_mu;       // the ports list (destroy shuts them without mu)
  std::recursive_mutex mu;  // dispatches, destroy, connect and the handler lists
  // The count (lifetime::Counted): the proxy's own, each dispatch's, call's
  // and source's.
  bool destroyed = false;
};

namespace {

using ProxyRef = lifetime::Ref<rpc_port_proxy_s>;

lifetime::LiveSet<rpc_port_proxy_s>& live_proxies() {
  return lifetime::LiveSet<rpc_port_proxy_s>::instance();
}

// The last holder takes the proxy and its ports out of their live sets
// before it frees them; a holder racing in meanwhile finds the count at zero.
void free_proxy(lifetime::Counted* counted) {
  auto* proxy = static_cast<rpc_port_proxy_s*>(counted);
  {
    std::lock_guard<lifetime::Mutex> lock(d::live_ports().lock());
    for (const auto& port : proxy->ports) d::live_ports().remove(port.get());
  }
  {
    std::lock_guard<lifetime::Mutex> lock(live_proxies().lock());
    live_proxies().remove(proxy);
  }
  delete proxy;
}

}  // namespace

rpc_port_proxy_s::rpc_port_proxy_s() : lifetime::Counted(free_proxy) {}

namespace {

// Wakes every call blocked on one of the proxy's ports; takes no lock a
// dispatch holds.
void shut_ports(rpc_port_proxy_s* proxy) {
  std::lock_guard<std::mutex> lock(proxy->ports_mu);
  for (const auto& port : proxy->ports) port->stream.shutdown();
}

// True while c is still the proxy's live connection (a handler may have
// destroyed the proxy or let the connection go).
bool still_current(const Connection* c) {
  return !c->proxy->destroyed && c->proxy->current.get() == c;
}

// Every source of a connection runs at the default priority, so the
// application's own timers and signal sources take their turns between ours.
// A source that may recurse stays in the poll set while it is dispatched,
// which spares GLib two wake-up writes and a read per dispatch; a nested
// dispatch finds the buffers consistent (no lock is held around handlers).
//
// A source holds the proxy, not the connection: a dispatch that GLib began
// on the main loop while another thread destroyed the proxy still finds it,
// and finds out from source_connection that its connection is gone.
void source_release(gpointer proxy) { lifetime::release(static_cast<rpc_port_proxy_s*>(proxy)); }

GSource* attach(GSource* source, GSourceFunc fn, Connection* c) {
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_can_recurse(source, TRUE);
  lifetime::hold(c->proxy);
  g_source_set_callback(source, fn, c->proxy, source_release);
  g_source_attach(source, nullptr);
  return source;
}

// The live connection whose source field is dispatching, the source GLib is
// dispatching now, or null when that source belongs to a connection already
// retired.
std::shared_ptr<Connection> source_connection(rpc_port_proxy_s* proxy, GSource* Connection::*field,
                                              GSource* dispatching) {
  Connection* c = proxy->current.get();
  if (c == nullptr || proxy->destroyed || c->*field != dispatching) return nullptr;
  return proxy->current;
}

// One dispatch of a connection's source: holds the proxy, its dispatch lock,
// the connection (the handlers' endpoint strings are its own) and, for the
// calls the handlers make on them, the connection's ports. connection() is
// null when the source's connection is gone.
class Dispatch {
 public:
  Dispatch(gpointer proxy, GSource* Connection::*source, GSource* dispatching = g_main_current_source())
      : proxy_(ProxyRef::also(static_cast<rpc_port_proxy_s*>(proxy))),
        lock_(proxy_.get()->mu),
        connection_(source_connection(proxy_.get(), source, dispatching)),
        ports_(connection_ ? connection_->main : nullptr, connection_ ? connection_->callback : nullptr) {}
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;
  Connection* connection() const { return connection_.get(); }

 private:
  ProxyRef proxy_;
  std::lock_guard<std::recursive_mutex> lock_;
  std::shared_ptr<Connection> connection_;
  lifetime::HeldHere<rpc_port_s> ports_;
};

GSource* watch_fd(int fd, GIOCondition cond, GUnixFDSourceFunc fn, Connection* c) {
  return attach(g_unix_fd_source_new(fd, cond), G_SOURCE_FUNC(fn), c);
}

void unwatch(GSource** source) {
  if (*source == nullptr) return;
  g_source_destroy(*source);
  g_source_unref(*source);
  *source = nullptr;
}

// Ends the live connection: no more watching, sockets closed. The record
// stays while a dispatch holds it; the ports stay with the proxy.
void retire(rpc_port_proxy_s* proxy) {
  std::shared_ptr<Connection> c = std::move(proxy->current);
  unwatch(&c->main_watch);
  unwatch(&c->watch);
  unwatch(&c->verdict_timer);
  c->main->drop_connection();
  c->main->stream.close();
  c->callback->stream.close();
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

void finish_rejected(Connection* c) {
  retire(c->proxy);
  emit(c, c->proxy->on_rejected, false);
}

struct Delivery {
  d::Fill fill;  // of the read before the frames
  bool ended;    // the connection ended under a handler
  bool more;     // a whole frame still waits
};

// The callback port's front as a dispatch sees it, under the read lock: a
// whole frame is taken out and handed to the handlers as a parcel (see
// rpc_port_s::handed) unless one is handed already (a dispatch nested in a
// handler delivers the outer one's first). A frame that cannot be handed
// stays in the stream, where the handler's read meets the failure.
struct Front {
  d::FrameState state;     // of the stream's front, after any hand-over
  std::uint64_t taken;     // the stream's count of frames taken then
};

// hand: false for a look that only tells whether a frame waits.
Front look(rpc_port_s* port, bool hand) {
  d::Stream& stream = port->stream;
  Front f{stream.front_frame(), 0};
  if (hand && f.state == d::FrameState::kWhole && port->handed.load(std::memory_order_relaxed) == nullptr) {
    if (rpc_port_parcel_s* parcel = d::take_front_parcel(stream)) {
      port->handed.store(parcel, std::memory_order_release);
      f.state = stream.front_frame();
    }
  }
  f.taken = stream.frames_taken();
  return f;
}

// After the handlers of one event: a handed parcel no handler took is
// dropped, as is a frame left in the stream that no handler read (left there
// it would stall every later one).
void drop_untaken(rpc_port_s* port, rpc_port_parcel_s* handed, const Front& was) {
  if (handed != nullptr) {
    if (port->handed.compare_exchange_strong(handed, nullptr, std::memory_order_acq_rel))
      rpc_port_parcel_destroy(handed);
    return;
  }
  d::Stream& stream = port->stream;
  if (stream.frames_taken() == was.taken && stream.front_frame() == d::FrameState::kWhole) stream.drop_frame();
}

// Reads what the callback port has waiting (without blocking), then emits
// received for each whole frame at the front of its buffer, at most limit.
// The front is looked at under the read lock before the first frame, and
// again after one only when another whole frame waited behind it or its
// handlers read the stream themselves (an event then takes one lock, not
// three). A frame too large to ever arrive ends the connection.
Delivery deliver(Connection* c, int limit) {
  rpc_port_s* port = c->callback;
  d::Stream& stream = port->stream;
  Delivery out{d::Fill::kAgain, false, false};
  Front front;
  {
    auto lock = stream.lock_reads();
    out.fill = stream.fill_front();
    front = look(port, limit > 0);
  }
  for (int n = 0; n < limit; ++n) {
    rpc_port_parcel_s* handed = port->handed.load(std::memory_order_acquire);
    if (handed == nullptr && front.state != d::FrameState::kWhole) break;
    emit(c, c->proxy->on_received, true);
    bool stream_read = handed == nullptr || stream.frames_taken() != front.taken;
    if (handed != nullptr) drop_untaken(port, handed, front);
    if (!still_current(c)) {
      out.ended = true;
      return out;
    }
    if (!stream_read && front.state != d::FrameState::kWhole) break;
    auto lock = stream.lock_reads();
    if (handed == nullptr) drop_untaken(port, nullptr, front);
    front = look(port, n + 1 < limit);
  }
  if (front.state == d::FrameState::kTooLarge) c->callback->drop_connection();
  out.more = front.state == d::FrameState::kWhole;
  return out;
}

// Everything the service sent before it went away, then the disconnect.
void finish_disconnected(Connection* c) {
  if (!still_current(c)) return;
  Delivery got;
  do {
    got = deliver(c, INT_MAX);
    if (got.ended) return;
  } while (got.fill == d::Fill::kData);
  retire(c->proxy);
  emit(c, c->proxy->on_disconnected, false);
}

// Asks the watch to run again on the next iteration even though the socket
// may have nothing new: whole frames still wait in the buffer.
void want_more(Connection* c, bool more) {
  if (more == c->more_buffered) return;
  c->more_buffered = more;
  g_source_set_ready_time(c->watch, more ? 0 : -1);
}

// A hang-up of the main port: everything the service sent before is
// delivered first, then the disconnect. Otherwise one read of the callback
// port, then at most a batch of events; the rest waits for the next
// iteration so other sources get their turn under any flood.
gboolean on_connection_ready(GSource* source, gpointer data) {
  Dispatch dispatch(data, &Connection::watch, source);
  Connection* c = dispatch.connection();
  if (c == nullptr) return G_SOURCE_CONTINUE;
  if ((g_source_query_unix_fd(c->watch, c->main_tag) & (G_IO_HUP | G_IO_ERR)) != 0) {
    finish_disconnected(c);
    return G_SOURCE_CONTINUE;  // retire() has removed the source already
  }
  Delivery got = deliver(c, ORVANE_EVENT_BATCH);
  if (got.ended) return G_SOURCE_CONTINUE;
  if (got.fill == d::Fill::kEof) {
    finish_disconnected(c);
    return G_SOURCE_CONTINUE;
  }
  want_more(c, got.more);
  return G_SOURCE_CONTINUE;
}

// The watch's callback; its dispatch below calls the same with the source
// GLib hands it, which spares looking up the current source.
gboolean on_watch(gpointer data) { return on_connection_ready(g_main_current_source(), data); }

gboolean dispatch_watch(GSource* source, GSourceFunc, gpointer data) { return on_connection_ready(source, data); }

// Dispatched when either descriptor is ready, or at its ready time.
GSourceFuncs watch_funcs = {nullptr, nullptr, dispatch_watch, nullptr, nullptr, nullptr};

void become_connected(Connection* c) {
  c->connected = true;
  unwatch(&c->main_watch);
  unwatch(&c->verdict_timer);
  // One source for both ports, so that the loop's every pass costs one. The
  // main port is read only by callers waiting for replies; the loop just
  // listens for its hang-up there.
  GSource* watch = g_source_new(&watch_funcs, sizeof(GSource));
  g_source_add_unix_fd(watch, c->callback->stream.fd_locked(),
                       static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
  c->main_tag = g_source_add_unix_fd(watch, c->main->stream.fd_locked(),
                                     static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR));
  c->watch = attach(watch, on_watch, c);
  emit(c, c->proxy->on_connected, true, static_cast<rpc_port_h>(c->main));
}

// The service's answer to the handshake: accept, reject, or a hang-up (taken
// as a refusal, since the connection never came up).
gboolean on_verdict_ready(int, GIOCondition, gpointer data) {
  Dispatch dispatch(data, &Connection::main_watch);
  Connection* c = dispatch.connection();
  if (c == nullptr) return G_SOURCE_CONTINUE;
  d::Stream& stream = c->main->stream;
  d::Bytes verdict;
  d::FrameState state;
  d::Fill fill;
  {
    auto lock = stream.lock_reads();
    fill = stream.fill_front();
    state = stream.take_frame(&verdict);
  }
  if (state == d::FrameState::kIncomplete && fill == d::Fill::kAgain) return G_SOURCE_CONTINUE;
  if (state == d::FrameState::kWhole && verdict.size() == 1 && verdict[0] == d::kVerdictAccept)
    become_connected(c);
  else
    finish_rejected(c);
  return G_SOURCE_CONTINUE;
}

// A service that took the handshake and never decides: the attempt ends as
// a refusal would, and the proxy may connect again.
gboolean on_verdict_timeout(gpointer data) {
  Dispatch dispatch(data, &Connection::verdict_timer);
  Connection* c = dispatch.connection();
  if (c == nullptr) return G_SOURCE_CONTINUE;
  dlog_print(DLOG_ERROR, kLogTag, "%s@%s: no verdict within %d ms", c->endpoint.c_str(),
             c->port_name.c_str(), ORVANE_CONNECT_TIMEOUT_MS);
  finish_rejected(c);
  return G_SOURCE_CONTINUE;  // retire() has removed the source already
}

int connect_errno_code(int err) {
  return err == EACCES || err == EPERM ? RPC_PORT_ERROR_PERMISSION_DENIED : RPC_PORT_ERROR_IO_ERROR;
}

// Connects to the service's socket and checks who listens there.
int open_service(const std::string& dir, const std::string& path, d::UniqueFd* out) {
  struct sockaddr_un addr;
  if (!d::make_address(path, &addr)) {
    dlog_print(DLOG_ERROR, kLogTag, "cannot connect to %s: the path is too long", path.c_str());
    return RPC_PORT_ERROR_INVALID_PARAMETER;
  }
  d::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int rc = fd.valid() ? 0 : -1;
  while (rc == 0 && (rc = ::connect(fd.get(), reinterpret_cast<struct sockaddr*>(&addr), sizeof addr)) < 0 &&
         errno == EINTR)
    rc = 0;
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (rc == 0 && ::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0) rc = -1;
  if (rc < 0) {
    int err = errno;
    dlog_print(DLOG_ERROR, kLogTag, "cannot connect to %s: %s", path.c_str(), std::strerror(err));
    return connect_errno_code(err);
  }
  uid_t peer = d::effective_peer_uid(cred.uid);
  std::string why;
  if (!rpcport::is_trusted_peer(peer, ::geteuid(), dir, &why)) {
    dlog_print(DLOG_WARN, kLogTag, "%s does not vouch for uid %u: %s", dir.c_str(),
               static_cast<unsigned>(peer), why.c_str());
    dlog_print(DLOG_ERROR, kLogTag, "refusing %s: the service runs as uid %u, which is not trusted here",
               path.c_str(), static_cast<unsigned>(peer));
    return RPC_PORT_ERROR_PERMISSION_DENIED;
  }
  *out = std::move(fd);
  return RPC_PORT_ERROR_NONE;
}

// The handshake frame, with the service's end of the callback port attached.
int send_handshake(int fd, int callback_end) {
  std::uint8_t frame[d::kFrameHeaderSize + d::kHandshakeBodySize];
  d::put_frame_header(frame, d::kHandshakeBodySize, 0);
  std::memcpy(frame + d::kFrameHeaderSize, d::kHandshakeMagic, sizeof d::kHandshakeMagic);
  frame[sizeof frame - 1] = d::kProtocolVersion;
  d::FdMessage<1> msg(frame, sizeof frame);
  msg.attach(&callback_end, 1);
  ssize_t n;
  do {
    n = ::sendmsg(fd, msg.get(), MSG_NOSIGNAL);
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
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) < 0) {
    dlog_print(DLOG_ERROR, kLogTag, "cannot make the callback port: %s", std::strerror(errno));
    return RPC_PORT_ERROR_IO_ERROR;
  }
  d::UniqueFd callback_fd(pair[0]);
  d::UniqueFd service_end(pair[1]);
  rc = send_handshake(main_fd.get(), service_end.get());
  if (rc != RPC_PORT_ERROR_NONE) {
    dlog_print(DLOG_ERROR, kLogTag, "cannot connect to %s: the handshake could not be sent",
               rpcport::socket_path(dir, appid, port_name).c_str());
    return rc;
  }

  auto c = std::make_shared<Connection>();
  std::lock_guard<std::mutex> ports_lock(proxy->ports_mu);
  proxy->ports.reserve(proxy->ports.size() + 2);
  auto main_port = std::make_unique<rpc_port_s>(main_fd.release(), RPC_PORT_PORT_MAIN, proxy);
  auto callback_port = std::make_unique<rpc_port_s>(callback_fd.release(), RPC_PORT_PORT_CALLBACK, proxy);
  main_port->sibling = callback_port.get();
  callback_port->sibling = main_port.get();
  c->proxy = proxy;
  c->endpoint = appid;
  c->port_name = port_name;
  c->main = main_port.get();
  c->callback = callback_port.get();
  {
    std::lock_guard<lifetime::Mutex> lock(d::live_ports().lock());
    if (!d::live_ports().add(main_port.get())) return RPC_PORT_ERROR_OUT_OF_MEMORY;
    if (!d::live_ports().add(callback_port.get())) {
      d::live_ports().remove(main_port.get());
      return RPC_PORT_ERROR_OUT_OF_MEMORY;
    }
  }
  proxy->ports.push_back(std::move(main_port));
  proxy->ports.push_back(std::move(callback_port));
  c->main_watch = watch_fd(c->main->stream.fd_locked(),
                           static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_verdict_ready,
                           c.get());
  c->verdict_timer = attach(g_timeout_source_new(ORVANE_CONNECT_TIMEOUT_MS), on_verdict_timeout, c.get());
  proxy->current = std::move(c);
  return RPC_PORT_ERROR_NONE;
}

template <typename Fn>
int add_handler(rpc_port_proxy_h proxy, std::vector<Handler<Fn>> rpc_port_proxy_s::*list, Fn fn,
                void* user_data) {
  if (proxy == nullptr || fn == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  ProxyRef use = live_proxies().hold(proxy);
  if (!use.held()) return RPC_PORT_ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(proxy->mu);
  if (proxy->destroyed) return RPC_PORT_ERROR_INVALID_PARAMETER;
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
  bool live;
  {
    std::lock_guard<lifetime::Mutex> lock(live_proxies().lock());
    live = live_proxies().add(p);
  }
  if (!live) {
    delete p;
    return RPC_PORT_ERROR_OUT_OF_MEMORY;
  }
  *proxy = p;
  return RPC_PORT_ERROR_NONE;
}

// A call waiting on one of the ports (another thread's) is woken at once by
// the shutdown and fails; a dispatch running on another thread is waited
// for, so no handler starts once this has returned. The proxy is freed once
// the last holder has left.
int rpc_port_proxy_destroy(rpc_port_proxy_h proxy) {
  if (proxy == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  ProxyRef use = live_proxies().hold(proxy);
  if (!use.held()) return RPC_PORT_ERROR_INVALID_PARAMETER;
  shut_ports(proxy);
  {
    std::lock_guard<std::recursive_mutex> lock(proxy->mu);
    if (proxy->destroyed) return RPC_PORT_ERROR_INVALID_PARAMETER;
    proxy->destroyed = true;
    if (proxy->current) retire(proxy);
  }
  lifetime::release(proxy);  // its own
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
  if (proxy == nullptr || appid == nullptr || port_name == nullptr) return RPC_PORT_ERROR_INVALID_PARAMETER;
  ProxyRef use = live_proxies().hold(proxy);
  if (!use.held()) return RPC_PORT_ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(proxy->mu);
  if (proxy->destroyed) return RPC_PORT_ERROR_INVALID_PARAMETER;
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
  if (proxy == nullptr || port == nullptr || (type != RPC_PORT_PORT_MAIN && type != RPC_PORT_PORT_CALLBACK))
    return RPC_PORT_ERROR_INVALID_PARAMETER;
  ProxyRef use = live_proxies().hold(proxy);
  if (!use.held()) return RPC_PORT_ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(proxy->mu);
  if (proxy->destroyed) return RPC_PORT_ERROR_INVALID_PARAMETER;
  const Connection* c = proxy->current.get();
  if (c == nullptr || !c->connected) return RPC_PORT_ERROR_IO_ERROR;
  *port = type == RPC_PORT_PORT_MAIN ? c->main : c->callback;
  return RPC_PORT_ERROR_NONE;
}

}  // extern "C"
