// Plays a thing service that accepts the proxy's handshake and then answers
// with arbitrary bytes: the first part on the main port (the verdict and any
// replies), the rest on the callback port (events). The proxy is connected,
// asks its two questions from inside the connected callback, and the main
// loop runs until the connection has ended.
#include <glib.h>
#include <rpc-port-service.hh>
#include <rpc-port.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fd_passing.hh"
#include "fuzz_quiet.hh"
#include "orvane_config.h"
#include "orvane_resource_proxy.h"

namespace {

constexpr char kPortName[] = "ov_resource";

int g_listener = -1;

void listen_once() {
  gchar* dir = g_dir_make_tmp("ov-connect-fuzz-XXXXXX", nullptr);
  if (dir == nullptr) abort();
  setenv("RPC_PORT_RUNTIME_DIR", dir, 1);
  std::string path = rpcport::socket_path(dir, ORVANE_THING_SERVICE_APP_ID, kPortName);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) abort();
  path.copy(addr.sun_path, path.size());
  g_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (g_listener < 0 || bind(g_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(g_listener, 4) != 0)
    abort();
  g_free(dir);
}

// Takes the handshake off the main port; the callback port's far end comes
// attached to it. -1 when the proxy sent none.
int take_callback_end(int conn) {
  std::uint8_t buf[256];
  std::vector<int> fds;
  if (orvane_test::recv_with_fds(conn, buf, sizeof buf, &fds) <= 0 || fds.empty()) return -1;
  for (std::size_t i = 1; i < fds.size(); ++i) close(fds[i]);
  return fds[0];
}

// Writes what the socket takes without blocking, then ends the direction, so
// the proxy reads these bytes and then a hang-up.
void feed(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  shutdown(fd, SHUT_WR);
}

struct Run {
  bool ended = false;
};

void on_connected(rpc_port_proxy_ov_resource_h proxy, void*) {
  (void)rpc_port_proxy_ov_resource_invoke_is_update_ready(proxy);
  rpc_port_array_string_h uris = nullptr;
  (void)rpc_port_proxy_ov_resource_invoke_get_uris(proxy, &uris);
  if (uris != nullptr) rpc_port_array_string_destroy(uris);
}

void on_ended(rpc_port_proxy_ov_resource_h, void* data) { static_cast<Run*>(data)->ended = true; }

void run_loop(const Run& run) {
  for (int idle = 0; !run.ended && idle < 64;)
    idle = g_main_context_iteration(nullptr, FALSE) ? 0 : idle + 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvane::fuzz::quiet_logs();
  listen_once();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;  // more than the sockets hold unread
  std::size_t split = size == 0 ? 0 : data[0] * (size - 1) / 255 + 1;
  Run run;
  rpc_port_proxy_ov_resource_connection_cbs cbs = {on_connected, on_ended, on_ended};
  rpc_port_proxy_ov_resource_h proxy = nullptr;
  if (rpc_port_proxy_ov_resource_create(ORVANE_THING_SERVICE_APP_ID, &cbs, &run, &proxy) != 0)
    abort();
  if (rpc_port_proxy_ov_resource_connect(proxy) == 0) {
    int conn = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
    int callback = conn < 0 ? -1 : take_callback_end(conn);
    if (size > 0) {
      feed(conn, data + 1, split - 1);
      if (callback >= 0) feed(callback, data + split, size - split);
    }
    run_loop(run);
    if (callback >= 0) close(callback);
    if (conn >= 0) close(conn);
    run_loop(run);
  }
  rpc_port_proxy_ov_resource_destroy(proxy);
  return 0;
}
