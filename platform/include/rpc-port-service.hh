// RPC-port facility, service side (C++). Used by the thing-service simulator
// and by tests; applications use the proxy side in rpc-port.h.
//
// A Service listens under (application id, port name) as a Unix socket in the
// runtime directory and dispatches on the GMainContext it is given. Handlers
// run on the thread that iterates that context. Connection::send_* and
// close() may be called from any thread.
#ifndef RPC_PORT_SERVICE_HH
#define RPC_PORT_SERVICE_HH

#include <glib.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rpc-port.h"

namespace rpcport {

// Largest frame either side accepts; a larger announced length drops the
// connection before anything is allocated.
constexpr std::size_t kMaxFrameSize = 4u * 1024u * 1024u;
// A frame on the wire: this header (body length, then call number, both
// 4 bytes little-endian), then the body.
constexpr std::size_t kFrameHeaderBytes = 8;

// The runtime directory: $RPC_PORT_RUNTIME_DIR, else $XDG_RUNTIME_DIR/rpc-port,
// else /run/rpc-port.
RPC_PORT_API std::string runtime_dir();

// True when s is usable as one path component: 1 to 64 characters of
// [A-Za-z0-9._-], not "." or "..".
RPC_PORT_API bool is_safe_component(const std::string& s);

// Where a service with that application id and port name listens:
// <dir>/<app_id>@<port_name>.sock.
RPC_PORT_API std::string socket_path(const std::string& dir, const std::string& app_id,
                                     const std::string& port_name);

// Whom a proxy running as self accepts as the service listening in dir: root
// or self; or dir's owner, when the whole path down to dir is safe: every
// directory from / down is owned by root, self or that owner and writable by
// nobody else, except a shared (sticky) folder, whose entries must then belong
// to root or self (anyone could have made one in there); a link counts as the
// directory it names, its own folder being safe. When refused, *why (if
// given) says what was unsafe.
RPC_PORT_API bool is_trusted_peer(uid_t peer, uid_t self, const std::string& dir,
                                  std::string* why = nullptr);

// Why a service running as self must not listen in a runtime directory with
// that status (owned by another user, or writable by group or others), or
// null when it may.
RPC_PORT_API const char* unsafe_service_dir(const struct stat& dir, uid_t self);

// The same for the directory dir and the whole path down to it, which must be
// safe as for is_trusted_peer with self as the owner; "" when it may.
RPC_PORT_API std::string unsafe_service_path(const std::string& dir, uid_t self);

// Tests only: make the proxy side judge every service as if its peer uid were
// *uid (null restores the real check). Process-wide.
RPC_PORT_API void override_peer_uid_for_testing(const uid_t* uid);

// Tests only: RPC_PORT_DEBUG is read once, at the first frame; this makes the
// next frame read it again.
RPC_PORT_API void reread_trace_switch_for_testing();

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

class RPC_PORT_API Connection {
 public:
  virtual ~Connection() = default;
  virtual std::uint64_t id() const = 0;
  virtual const PeerCredentials& credentials() const = 0;
  // Decide a pending connection (once; later calls do nothing).
  virtual void accept() = 0;
  virtual void reject() = 0;
  // One parcel as one frame on the main port (replies) or the callback port
  // (events). 0, or RPC_PORT_ERROR_IO_ERROR once the connection is gone.
  virtual int send_main(rpc_port_parcel_h parcel) = 0;
  virtual int send_callback(rpc_port_parcel_h parcel) = 0;
  // The call number of the request read last (0 before any): what frames on
  // the main port carry.
  virtual std::uint32_t last_call() const = 0;
  // Bytes exactly as given, no framing (tests: broken frames).
  virtual int send_raw_main(const void* data, std::size_t size) = 0;
  virtual int send_raw_callback(const void* data, std::size_t size) = 0;
  // Hangs up both ports. on_disconnect follows on the service's context.
  virtual void close() = 0;
  virtual bool closed() const = 0;
};

class RPC_PORT_API Service {
 public:
  struct Handlers {
    // A client has connected; call accept() or reject() now or later.
    std::function<void(Connection&)> on_connect;
    // One whole parcel from the client's main port, valid during the call.
    std::function<void(Connection&, rpc_port_parcel_h)> on_request;
    // Either port hung up, a frame was broken, or close() or reject() was
    // called: once for every connection that reached on_connect. The
    // connection is released after this returns.
    std::function<void(Connection&)> on_disconnect;
  };

  // Listens in runtime_dir() (or in dir when not empty), creating the directory
  // with mode 0700 when missing. A directory that another user owns or that
  // group or others may write is refused (PERMISSION_DENIED, and a log line
  // saying why): whoever can write there could move the socket aside. ctx NULL means the default context. On failure
  // returns null and sets *error (when given) to an RPC_PORT_ERROR_* code:
  // INVALID_PARAMETER for an unsafe id or port name (or a path too long for a
  // socket address), IO_ERROR when a live service already listens there (a
  // stale socket is replaced) or the socket can't be made, PERMISSION_DENIED
  // when the directory or socket may not be created.
  static std::unique_ptr<Service> listen(const std::string& app_id, const std::string& port_name,
                                         Handlers handlers, GMainContext* ctx = nullptr,
                                         int* error = nullptr, const std::string& dir = "");

  // Closes every connection and removes the socket. Any thread; waits for a
  // handler that is running to return, then calls on_disconnect for each
  // open connection on the destroying thread.
  virtual ~Service() = default;
  virtual std::string path() const = 0;
  virtual std::vector<Connection*> connections() = 0;  // on the service's thread only
};

}  // namespace rpcport

#endif  // RPC_PORT_SERVICE_HH
