// Proxy lifecycle: create, connect, destroy, and the connection events.
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "orvane_config.h"
#include "proxy/internal.h"

namespace orvane {
namespace proxy {

namespace {

// The proxies whose handles are live: created and not yet destroyed.
lifetime::LiveSet<ov_resource_s>& live_proxies() { return lifetime::LiveSet<ov_resource_s>::instance(); }

// What destroy gives back at once, also from inside a callback: the facility
// proxy (its destroy wakes a call blocked on one of its ports and waits for
// an event dispatch running on another thread) and the delegates (one whose
// callback runs is kept by its invoker). Calls still holding the record find
// it closed and its ports null.
void close_record(ov_resource_s* proxy) {
  proxy->closed.store(true);
  if (proxy->rpc_proxy) rpc_port_proxy_destroy(proxy->rpc_proxy);
  proxy->port = nullptr;
  proxy->callback_port = nullptr;
  delegates_release(&proxy->delegates);
}

ov_resource_s* __create_ov_resource(const char* app_id,
                                    const rpc_port_proxy_ov_resource_connection_cbs* callbacks,
                                    void* user_data) {
  auto* proxy = static_cast<ov_resource_s*>(calloc(1, sizeof(ov_resource_s)));
  if (!proxy) {
    PROXY_ERR("Out of memory");
    return nullptr;
  }
  proxy->target_app_id = strdup(app_id);
  if (!proxy->target_app_id) {
    PROXY_ERR("Out of memory");
    free(proxy);
    return nullptr;
  }
  rpc_port_proxy_create(&proxy->rpc_proxy);
  if (!proxy->rpc_proxy) {
    PROXY_ERR("Failed to create proxy");
    free(proxy->target_app_id);
    free(proxy);
    return nullptr;
  }
  g_rec_mutex_init(&proxy->mutex);
  proxy->refs.store(1);  // the owner's
  proxy->callbacks = *callbacks;
  proxy->user_data = user_data;
  return proxy;
}

int add_event_handlers(ov_resource_s* proxy) {
  int ret = rpc_port_proxy_add_connected_event_cb(proxy->rpc_proxy, __ov_resource_on_connected,
                                                  proxy);
  if (ret != 0) {
    PROXY_ERR("Failed to add connected event cb. err = %d", ret);
    return ret;
  }
  ret = rpc_port_proxy_add_disconnected_event_cb(proxy->rpc_proxy, __ov_resource_on_disconnected,
                                                 proxy);
  if (ret != 0) {
    PROXY_ERR("Failed to add disconnected event cb. err = %d", ret);
    return ret;
  }
  ret = rpc_port_proxy_add_rejected_event_cb(proxy->rpc_proxy, __ov_resource_on_rejected, proxy);
  if (ret != 0) {
    PROXY_ERR("Failed to add rejected event cb. err = %d", ret);
    return ret;
  }
  ret = rpc_port_proxy_add_received_event_cb(proxy->rpc_proxy, __ov_resource_on_received, proxy);
  if (ret != 0) PROXY_ERR("Failed to add received event cb. err = %d", ret);
  return ret;
}

// Disconnected and rejected share everything but the callback. A proxy
// being destroyed calls nobody back.
void on_connection_lost(ov_resource_s* proxy, rpc_port_proxy_ov_resource_connection_cb cb) {
  ProxyHold hold(proxy);
  if (proxy->closed.load()) return;
  proxy->port = nullptr;
  if (cb) cb(proxy, proxy->user_data);
}

void connect_ports(ov_resource_s* proxy, rpc_port_h port) {
  ProxyHold hold(proxy);
  if (proxy->closed.load()) return;
  proxy->port = port;
  rpc_port_h callback_port = nullptr;
  rpc_port_proxy_get_port(proxy->rpc_proxy, RPC_PORT_PORT_CALLBACK, &callback_port);
  proxy->callback_port = callback_port;
  if (proxy->callbacks.connected) proxy->callbacks.connected(proxy, proxy->user_data);
}

}  // namespace

// A handler's proxy is alive while it runs; one already destroyed is refused
// as the set would refuse it.
ProxyRef proxy_hold(ov_resource_s* proxy) {
  if (proxy != nullptr && lifetime::HeldHere<ov_resource_s>::holds(proxy) && !proxy->closed.load())
    return ProxyRef::also(proxy);
  return live_proxies().hold(proxy);
}

// The facility runs these handlers only while the proxy's owner still holds
// it (destroy waits for a running dispatch), so each may take a reference
// directly; the reference keeps the record through a destroy from inside the
// callback. The facility keeps endpoint and port name alive until the
// handler returns, so the info line stays safe.
void __ov_resource_on_connected(const char* endpoint, const char* port_name, rpc_port_h port,
                                void* data) {
  connect_ports(static_cast<ov_resource_s*>(data), port);
  PROXY_INFO("[__RPC_PORT__] endpoint(%s), port_name(%s)", nz(endpoint), nz(port_name));
}

void __ov_resource_on_disconnected(const char* endpoint, const char* port_name, void* data) {
  auto* proxy = static_cast<ov_resource_s*>(data);
  on_connection_lost(proxy, proxy->callbacks.disconnected);
  PROXY_INFO("[__RPC_PORT__] endpoint(%s), port_name(%s)", nz(endpoint), nz(port_name));
}

void __ov_resource_on_rejected(const char* endpoint, const char* port_name, void* data) {
  auto* proxy = static_cast<ov_resource_s*>(data);
  on_connection_lost(proxy, proxy->callbacks.rejected);
  PROXY_INFO("[__RPC_PORT__] endpoint(%s), port_name(%s)", nz(endpoint), nz(port_name));
}

}  // namespace proxy
}  // namespace orvane

using namespace orvane::proxy;

void live_free(ov_resource_s* proxy) {
  delegates_release(&proxy->delegates);  // one a late registration appended
  g_rec_mutex_clear(&proxy->mutex);
  free(proxy->target_app_id);
  free(proxy);
}

int rpc_port_proxy_ov_resource_create(const char* app_id,
                                      rpc_port_proxy_ov_resource_connection_cbs* callbacks,
                                      void* user_data, rpc_port_proxy_ov_resource_h* proxy) {
  if (!app_id || !callbacks || !proxy) {
    PROXY_ERR("Invalid parameter");
    return -1;
  }
  ov_resource_s* record = __create_ov_resource(app_id, callbacks, user_data);
  if (!record) return -1;
  int ret = add_event_handlers(record);
  if (ret != 0) {
    close_record(record);
    lifetime::release(record);
    return ret;
  }
  {
    std::lock_guard<lifetime::Mutex> lock(live_proxies().lock());
    if (!live_proxies().add(record)) ret = -1;
  }
  if (ret != 0) {
    PROXY_ERR("Out of memory");
    close_record(record);
    lifetime::release(record);
    return ret;
  }
  *proxy = record;
  return 0;
}

int rpc_port_proxy_ov_resource_connect(rpc_port_proxy_ov_resource_h proxy) {
  ProxyRef call = proxy_hold(proxy);
  if (!call.held() || !proxy->rpc_proxy || proxy->closed.load()) {
    PROXY_ERR("Invalid parameter");
    return -1;
  }
  int ret = rpc_port_proxy_connect(proxy->rpc_proxy, proxy->target_app_id, ORVANE_PORT_NAME);
  if (ret != 0) PROXY_ERR("Failed to connect ov_resource(%s)", orvane::nz(proxy->target_app_id));
  return ret;
}

int rpc_port_proxy_ov_resource_destroy(rpc_port_proxy_ov_resource_h proxy) {
  bool live = false;
  if (proxy) {
    std::lock_guard<lifetime::Mutex> lock(live_proxies().lock());
    live = live_proxies().remove(proxy);
  }
  if (!live) {
    PROXY_ERR("Invalid parameter");
    return -1;
  }
  close_record(proxy);
  lifetime::release(proxy);  // the owner's; a call or handler still running frees it
  return 0;
}
