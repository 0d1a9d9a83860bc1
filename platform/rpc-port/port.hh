// A proxy's port: one end of a connection. Ports live until their proxy is
// freed, also after the connection is gone, because another thread may still
// be inside a read or a send on one; a dropped connection only shuts the
// sockets. Every call on a port first finds it in the live set and holds its
// proxy there (try_hold_port) for its length, so a destroy from another
// thread wakes it and frees nothing under it, and a port whose proxy is
// already gone is refused.
#ifndef RPC_PORT_PORT_HH
#define RPC_PORT_PORT_HH

#include <atomic>
#include <cstdint>

#include "orvane_config.h"
#include "rpc-port.h"
#include "stream.hh"

namespace rpcport::detail {
void hold_proxy(rpc_port_proxy_s* proxy);
// Frees the proxy when this was its last holder.
void release_proxy(rpc_port_proxy_s* proxy);
// Holds the port's proxy when the port is live; false for a port gone.
bool try_hold_port(rpc_port_s* port);
}  // namespace rpcport::detail

struct rpc_port_s {
  rpc_port_s(int fd, rpc_port_port_type_e kind, rpc_port_proxy_s* proxy)
      : stream(fd, "proxy", kind == RPC_PORT_PORT_MAIN ? "main" : "callback", kind == RPC_PORT_PORT_MAIN),
        type(kind),
        owner(proxy) {
    if (kind == RPC_PORT_PORT_MAIN) stream.set_receive_timeout(ORVANE_CALL_TIMEOUT_MS * 1000LL);
  }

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
  rpc_port_proxy_s* owner;
  rpc_port_s* sibling = nullptr;  // the other port of the same connection
  // The call in progress on a main port (callers serialise their calls).
  std::atomic<std::uint32_t> call{0};
  std::atomic<long long> call_deadline_us{0};
};

// Holds a port's proxy for the length of one call on the port, when the
// port is live; the call is refused otherwise.
class PortUse {
 public:
  explicit PortUse(rpc_port_s* port)
      : proxy_(rpcport::detail::try_hold_port(port) ? port->owner : nullptr) {}
  ~PortUse() {
    if (proxy_ != nullptr) rpcport::detail::release_proxy(proxy_);
  }
  PortUse(const PortUse&) = delete;
  PortUse& operator=(const PortUse&) = delete;
  bool held() const { return proxy_ != nullptr; }

 private:
  rpc_port_proxy_s* proxy_;
};

#endif  // RPC_PORT_PORT_HH
