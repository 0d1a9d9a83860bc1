// Helpers for tests of the proxy: a proxy whose connection events are
// counted (and may run a hook), and matching of the proxy's log lines.
#ifndef ORVANE_TEST_PROXY_HARNESS_HH
#define ORVANE_TEST_PROXY_HARNESS_HH

#include <dlog.h>
#include <rpc-port.h>

#include <functional>
#include <memory>
#include <string>

#include "fake_service.hh"
#include "log_capture.hh"
#include "orvane_config.h"
#include "orvane_resource_proxy.h"

namespace orvane_test {

// The info line of every handled event, as this build's service gives it.
inline constexpr char kProxyInfoLine[] = "[__RPC_PORT__] endpoint(" ORVANE_THING_SERVICE_APP_ID
                                         "), port_name(" ORVANE_PORT_NAME ")";

struct ParcelDeleter {
  void operator()(rpc_port_parcel_s* p) const { rpc_port_parcel_destroy(p); }
};
using Parcel = std::unique_ptr<rpc_port_parcel_s, ParcelDeleter>;

inline Parcel new_parcel() {
  rpc_port_parcel_h p = nullptr;
  rpc_port_parcel_create(&p);
  return Parcel(p);
}

// A reader's copy of the bytes p holds, as they would arrive on a port.
inline Parcel reread(rpc_port_parcel_h p) {
  const void* raw = nullptr;
  size_t size = 0;
  rpc_port_parcel_get_raw(p, &raw, &size);
  rpc_port_parcel_h out = nullptr;
  rpc_port_parcel_create_from_raw(&out, raw, size);
  return Parcel(out);
}

// True when some line is the proxy's line "<unit>: <func>(<n>) > <text>" at prio.
inline bool has_proxy_line(const LogCapture& log, int prio, const std::string& func,
                           const std::string& text) {
  const std::string head = "orvane_resource_proxy: " + func + "(";
  const std::string tail = ") > " + text;
  for (const auto& l : log.lines()) {
    if (l.tag != "RPC_PORT_PROXY" || l.prio != prio) continue;
    if (l.text.size() < head.size() + tail.size()) continue;
    if (l.text.compare(0, head.size(), head) != 0) continue;
    if (l.text.compare(l.text.size() - tail.size(), tail.size(), tail) != 0) continue;
    const std::string digits = l.text.substr(head.size(), l.text.size() - head.size() - tail.size());
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) return true;
  }
  return false;
}

// Proxy lines whose text (after the prefix) is exactly text, whatever the function.
inline int count_proxy_text(const LogCapture& log, const std::string& text, int prio = -1) {
  int n = 0;
  for (const auto& l : log.lines()) {
    if (l.tag != "RPC_PORT_PROXY" || (prio >= 0 && l.prio != prio)) continue;
    const std::string tail = ") > " + text;
    if (l.text.size() >= tail.size() &&
        l.text.compare(l.text.size() - tail.size(), tail.size(), tail) == 0)
      ++n;
  }
  return n;
}

// A proxy for the thing service, created at construction, destroyed with
// the harness unless a test has destroyed it (then call forget()).
class ProxyHarness {
 public:
  ProxyHarness() {
    rpc_port_proxy_ov_resource_connection_cbs cbs = {&on_connected, &on_disconnected,
                                                     &on_rejected};
    rpc_port_proxy_ov_resource_create(ORVANE_THING_SERVICE_APP_ID, &cbs, this, &proxy);
  }
  ~ProxyHarness() {
    if (proxy) rpc_port_proxy_ov_resource_destroy(proxy);
  }
  ProxyHarness(const ProxyHarness&) = delete;
  ProxyHarness& operator=(const ProxyHarness&) = delete;

  // Connects and runs the default loop until the connected event.
  bool connect() {
    if (rpc_port_proxy_ov_resource_connect(proxy) != 0) return false;
    return run_default_loop_until([this] { return connected > 0; });
  }
  void forget() { proxy = nullptr; }

  rpc_port_proxy_ov_resource_h proxy = nullptr;
  int connected = 0;
  int disconnected = 0;
  int rejected = 0;
  // Run inside the matching callback, after the count.
  std::function<void()> on_connected_hook, on_disconnected_hook, on_rejected_hook;

 private:
  static void run(int* count, const std::function<void()>& hook) {
    ++*count;
    if (hook) hook();
  }
  static void on_connected(rpc_port_proxy_ov_resource_h, void* data) {
    auto* h = static_cast<ProxyHarness*>(data);
    run(&h->connected, h->on_connected_hook);
  }
  static void on_disconnected(rpc_port_proxy_ov_resource_h, void* data) {
    auto* h = static_cast<ProxyHarness*>(data);
    run(&h->disconnected, h->on_disconnected_hook);
  }
  static void on_rejected(rpc_port_proxy_ov_resource_h, void* data) {
    auto* h = static_cast<ProxyHarness*>(data);
    run(&h->rejected, h->on_rejected_hook);
  }
};

}  // namespace orvane_test

#endif
