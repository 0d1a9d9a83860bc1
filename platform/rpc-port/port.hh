// A proxy's port: one end of a connection. A port is counted as its proxy
// (lifetime::Counted), so it lives until the proxy is freed, also after the
// connection is gone, whose drop only shuts the sockets: another thread may
// still be inside a read or a send on it. Calls on a port hold it
// (port_hold) as the contract of docs/architecture.md says.
#ifndef RPC_PORT_PORT_HH
#define RPC_PORT_PORT_HH

#include <atomic>
#include <cstdint>

#include "live_set.hh"
#include "orvane_config.h"
#include "rpc-port.h"
#include "stream.hh"

struct rpc_port_s {
  rpc_port_s(int fd, rpc_port_port_type_e kind, lifetime::Counted* proxy)
      : stream(fd, "proxy", kind == RPC_PORT_PORT_MAIN ? "main" : "callback", kind == RPC_PORT_PORT_MAIN),
        type(kind),
        owner(proxy) {
    if (kind == RPC_PORT_PORT_MAIN) stream.set_receive_timeout(ORVANE_CALL_TIMEOUT_MS * 1000LL);
  }
  ~rpc_port_s() {
    if (rpc_port_parcel_s* left = handed.load()) rpc_port_parcel_destroy(left);
  }
  rpc_port_s(const rpc_port_s&) = delete;
  rpc_port_s& operator=(const rpc_port_s&) = delete;

  // Both ports of the connection go down; the main loop then sees the
  // hang-up and reports the disconnect. Any thread.
  void drop_connection() {
    stream.shutdown();
    if (sibling != nullptr) sibling->stream.shutdown();
  }

  // Numbers the next request on a main port and starts its deadline, which
  // bounds the send, every parcel read while the call waits and its reply.
  // Numbers skip 0 (unnumbered frames) and kAnyCall.
  std::uint32_t start_call(long long deadline) {
    std::uint32_t n = call.load(std::memory_order_relaxed) + 1;
    if (n == 0 || n == rpcport::detail::kAnyCall) n = 1;
    call.store(n, std::memory_order_relaxed);
    call_deadline_us.store(deadline, std::memory_order_relaxed);
    return n;
  }

  rpcport::detail::Stream stream;
  rpc_port_port_type_e type;
  lifetime::Counted* owner;  // the proxy's count
  rpc_port_s* sibling = nullptr;  // the other port of the same connection
  // The call in progress on a main port (callers serialise their calls).
  std::atomic<std::uint32_t> call{0};
  std::atomic<long long> call_deadline_us{0};
  // On a callback port, while its handlers run: the event's frame, taken
  // from the stream by the dispatch and checked, for the first
  // rpc_port_parcel_create_from_port on the port (any thread) to take
  // without reading. The dispatch drops it if no one did.
  std::atomic<rpc_port_parcel_s*> handed{nullptr};
};

inline std::atomic<int>& live_refs(rpc_port_s* port) { return port->owner->refs; }
inline void live_free(rpc_port_s* port) { port->owner->free(port->owner); }

namespace rpcport::detail {

using PortRef = lifetime::Ref<rpc_port_s>;

// The live ports: added with their connection, removed when their proxy is
// freed.
inline lifetime::LiveSet<rpc_port_s>& live_ports() { return lifetime::LiveSet<rpc_port_s>::instance(); }

// A port held for one call on it; empty for a port gone. A port of the
// connection this thread is dispatching is held by that dispatch already.
inline PortRef port_hold(rpc_port_s* port) {
  if (port != nullptr && lifetime::HeldHere<rpc_port_s>::holds(port)) return PortRef::also(port);
  return live_ports().hold(port);
}

}  // namespace rpcport::detail

#endif  // RPC_PORT_PORT_HH
