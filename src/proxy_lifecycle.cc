// Proxy lifecycle: create, connect, destroy, and the connection events.
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "orvane_config.h"
#include "proxy_internal.h"

namespace orvane {
namespace proxy {

namespace {

// Calls of other threads, woken by the facility proxy's destroy, leave
// within moments; none can be running on this thread.
void wait_for_calls(ov_resource_s* proxy) {
  while (proxy->calls.load() > 0) g_usleep(50);
}

// What destroy gives back at once, also from inside a callback: the facility
// proxy (which wakes a call waiting on another thread), the delegates (those
// being called are left to their invoker) and the application id. Ports go
// null so later method calls on a record awaiting its free fail as "Not
// connected".
void release_resources(ov_resource_s* proxy) {
  proxy->closing.store(true);
  if (proxy->rpc_proxy) rpc_port_proxy_destroy(proxy->rpc_proxy);
  wait_for_calls(proxy);
  release_delegates(&proxy->delegates);
  proxy->rpc_proxy = nullptr;
  proxy->port = nullptr;
  proxy->callback_port = nullptr;
  free(proxy->target_app_id);
  proxy->target_app_id = nullptr;
}

void free_record(ov_resource_s* proxy) {
  g_rec_mutex_clear(&proxy->mutex);
  free(proxy);
}

ov_resource_s* __create_ov_resource(const char* app_id,
                                    const rpc_port_proxy_ov_resource_connection_cbs* callbacks,
                                    void* user_data) {
  auto* proxy = static_cast<ov_resource_s*>(calloc(1, sizeof(ov_resource_s)));
  if (!proxy) {
    PROXY_ERR("%s: %s(%d) > Out of memory");
    return nullptr;
  }
  proxy->target_app_id = strdup(app_id);
  if (!proxy->target_app_id) {
    PROXY_ERR("%s: %s(%d) > Out of memory");
    free(proxy);
    return nullptr;
  }
  rpc_port_proxy_create(&proxy->rpc_proxy);
  if (!proxy->rpc_proxy) {
    PROXY_ERR("%s: %s(%d) > Failed to create proxy");
    free(proxy->target_app_id);
    free(proxy);
    return nullptr;
  }
  g_rec_mutex_init(&proxy->mutex);
  proxy->callbacks = *callbacks;
  proxy->user_data = user_data;
  return proxy;
}

int add_event_handlers(ov_resource_s* proxy) {
  int ret = rpc_port_proxy_add_connected_event_cb(proxy->rpc_proxy, __ov_resource_on_connected,
                                                  proxy);
  if (ret != 0) {
    PROXY_ERR("%s: %s(%d) > Failed to add connected event cb. err = %d", ret);
    return ret;
  }
  ret = rpc_port_proxy_add_disconnected_event_cb(proxy->rpc_proxy, __ov_resource_on_disconnected,
                                                 proxy);
  if (ret != 0) {
    PROXY_ERR("%s: %s(%d) > Failed to add disconnected event cb. err = %d", ret);
    return ret;
  }
  ret = rpc_port_proxy_add_rejected_event_cb(proxy->rpc_proxy, __ov_resource_on_rejected, proxy);
  if (ret != 0) {
    PROXY_ERR("%s: %s(%d) > Failed to add rejected event cb. err = %d", ret);
    return ret;
  }
  ret = rpc_port_proxy_add_received_event_cb(proxy->rpc_proxy, __ov_resource_on_received, proxy);
  if (ret != 0) PROXY_ERR("%s: %s(%d) > Failed to add received event cb. err = %d", ret);
  return ret;
}

// Disconnected and rejected share everything but the callback.
void on_connection_lost(ov_resource_s* proxy, rpc_port_proxy_ov_resource_connection_cb cb) {
  proxy->port = nullptr;
  enter_dispatch(proxy);
  if (cb) cb(proxy, proxy->user_data);
  leave_dispatch(proxy);
}

}  // namespace

void enter_dispatch(ov_resource_s* proxy) { ++proxy->dispatch_depth; }

void leave_dispatch(ov_resource_s* proxy) {
  if (--proxy->dispatch_depth == 0 && proxy->destroyed) free_record(proxy);
}

// The facility keeps endpoint and port name alive until the handler returns,
// also when the callback destroyed the proxy, so the info line stays safe;
// the record is not touched after leave_dispatch.
void __ov_resource_on_connected(const char* endpoint, const char* port_name, rpc_port_h port,
                                void* data) {
  auto* proxy = static_cast<ov_resource_s*>(data);
  proxy->port = port;
  rpc_port_proxy_get_port(proxy->rpc_proxy, RPC_PORT_PORT_CALLBACK, &proxy->callback_port);
  enter_dispatch(proxy);
  if (proxy->callbacks.connected) proxy->callbacks.connected(proxy, proxy->user_data);
  leave_dispatch(proxy);
  PROXY_INFO("%s: %s(%d) > [__RPC_PORT__] endpoint(%s), port_name(%s)", nz(endpoint),
             nz(port_name));
}

void __ov_resource_on_disconnected(const char* endpoint, const char* port_name, void* data) {
  auto* proxy = static_cast<ov_resource_s*>(data);
  on_connection_lost(proxy, proxy->callbacks.disconnected);
  PROXY_INFO("%s: %s(%d) > [__RPC_PORT__] endpoint(%s), port_name(%s)", nz(endpoint),
             nz(port_name));
}

void __ov_resource_on_rejected(const char* endpoint, const char* port_name, void* data) {
  auto* proxy = static_cast<ov_resource_s*>(data);
  on_connection_lost(proxy, proxy->callbacks.rejected);
  PROXY_INFO("%s: %s(%d) > [__RPC_PORT__] endpoint(%s), port_name(%s)", nz(endpoint),
             nz(port_name));
}

}  // namespace proxy
}  // namespace orvane

using namespace orvane::proxy;

int rpc_port_proxy_ov_resource_create(const char* app_id,
                                      rpc_port_proxy_ov_resource_connection_cbs* callbacks,
                                      void* user_data, rpc_port_proxy_ov_resource_h* proxy) {
  if (!app_id || !callbacks || !proxy) {
    PROXY_ERR("%s: %s(%d) > Invalid parameter");
    return -1;
  }
  ov_resource_s* record = __create_ov_resource(app_id, callbacks, user_data);
  if (!record) return -1;
  int ret = add_event_handlers(record);
  if (ret != 0) {
    release_resources(record);
    free_record(record);
    return ret;
  }
  *proxy = record;
  return 0;
}

int rpc_port_proxy_ov_resource_connect(rpc_port_proxy_ov_resource_h proxy) {
  if (!proxy || !proxy->rpc_proxy) {
    PROXY_ERR("%s: %s(%d) > Invalid parameter");
    return -1;
  }
  int ret = rpc_port_proxy_connect(proxy->rpc_proxy, proxy->target_app_id, ORVANE_PORT_NAME);
  if (ret != 0)
    PROXY_ERR("%s: %s(%d) > Failed to connect ov_resource(%s)", orvane::nz(proxy->target_app_id));
  return ret;
}

int rpc_port_proxy_ov_resource_destroy(rpc_port_proxy_ov_resource_h proxy) {
  if (!proxy) {
    PROXY_ERR("%s: %s(%d) > Invalid parameter");
    return -1;
  }
  release_resources(proxy);
  if (proxy->dispatch_depth > 0)
    proxy->destroyed = true;  // the outermost handler frees the record
  else
    free_record(proxy);
  return 0;
}
