// A proxy's port: one end of a connection. Ports live until their proxy is
// destroyed, also after the connection is gone, because another thread may
// still be blocked reading one; a dropped connection only shuts the sockets.
#ifndef RPC_PORT_PORT_HH
#define RPC_PORT_PORT_HH

#include "rpc-port.h"
#include "stream.hh"

struct rpc_port_s {
  rpc_port_s(int fd, rpc_port_port_type_e kind)
      : stream(fd, "proxy", kind == RPC_PORT_PORT_MAIN ? "main" : "callback"), type(kind) {}

  // Both ports of the connection go down; the main loop then sees the
  // hang-up and reports the disconnect. Any thread.
  void drop_connection() {
    stream.shutdown();
    if (sibling != nullptr) sibling->stream.shutdown();
  }

  rpcport::detail::Stream stream;
  rpc_port_port_type_e type;
  rpc_port_s* sibling = nullptr;  // the other port of the same connection
};

#endif  // RPC_PORT_PORT_HH
