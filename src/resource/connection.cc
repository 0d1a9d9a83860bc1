// The proxy's connection events as the application sees them, and the
// update-ready teardown.
#include "common/log.h"
#include "proxy/internal.h"
#include "resource/internal.h"

namespace orvane {
namespace {

// The status callback and its user data, or a null callback once the
// handle is closed.
orvane_resource_connection_status_cb status_cb(orvane_resource_h handle, void** user_data) {
  std::lock_guard<lifetime::Mutex> lock(handles_lock());
  *user_data = handle->connection_status_user_data;
  return handle->closed ? nullptr : handle->connection_status_cb;
}

// Tells the application (the caller holds the handle). False when there was
// nobody to tell.
bool report_status(orvane_resource_h handle, int status) {
  void* user_data = nullptr;
  orvane_resource_connection_status_cb cb = status_cb(handle, &user_data);
  if (!cb) return false;
  cb(handle, status, user_data);
  return true;
}

void teardown_release(gpointer handle) { lifetime::release(static_cast<orvane_resource_h>(handle)); }

// The proxy may not be destroyed from inside its own connected event, so the
// teardown waits for the next idle turn of the default main context. One
// pending teardown is enough; it holds the handle; deinitialize removes it.
void schedule_teardown(orvane_resource_h handle) {
  std::lock_guard<lifetime::Mutex> lock(handles_lock());
  if (handle->closed || handle->teardown_source != 0) return;
  lifetime::hold(handle);
  handle->teardown_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, _rpc_connection_destroy,
                                            handle, teardown_release);
}

// The handle's proxy, held, or empty (closed, or torn down already).
proxy::ProxyRef held_proxy(orvane_resource_h handle) {
  std::lock_guard<lifetime::Mutex> lock(handles_lock());
  rpc_port_proxy_ov_resource_h proxy = handle->closed ? nullptr : handle->proxy.load();
  return proxy ? proxy::ProxyRef::also(proxy) : proxy::ProxyRef();
}

bool has_status_cb(orvane_resource_h handle) {
  void* user_data = nullptr;
  return status_cb(handle, &user_data) != nullptr;
}

// The handle a handler was given, or null after logging under func.
orvane_resource_h handle_of(const char* func, void* user_data) {
  if (!user_data) OV_LOG_AS(DLOG_ERROR, func, "No user data\n");
  return static_cast<orvane_resource_h>(user_data);
}

// What the disconnected and rejected handlers share; func names the handler.
void report_connection_end(const char* func, void* user_data, int status) {
  orvane_resource_h handle = handle_of(func, user_data);
  if (!handle) return;
  HandleHold hold(handle);
  if (!has_status_cb(handle)) {
    OV_LOG_AS(DLOG_INFO, func, "There is no registered connection status callback\n");
    return;
  }
  if (status == ORVANE_RESOURCE_CONNECTION_STATUS_DISCONNECTED)
    OV_LOG_AS(DLOG_INFO, func, "RPC disconnected callback to app\n");
  report_status(handle, status);
}

}  // namespace

void _resource_rpc_connected_cb(rpc_port_proxy_ov_resource_h /*proxy*/, void* user_data) {
  OV_TRACE(kUnitResource);
  orvane_resource_h handle = handle_of(__func__, user_data);
  if (!handle) return;
  HandleHold hold(handle);
  bool update_ready = rpc_port_proxy_ov_resource_invoke_is_update_ready(held_proxy(handle).get());
  if (update_ready) {
    OV_INFO(kUnitResource, "Now update ready mode, connection will be destroyed\n");
    report_status(handle, ORVANE_RESOURCE_CONNECTION_STATUS_REJECTED);
    schedule_teardown(handle);  // not once the callback deinitialized the handle
    return;
  }
  if (!has_status_cb(handle)) return;
  OV_INFO(kUnitResource, "RPC connected callback to app\n");
  report_status(handle, ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED);
}

void _resource_rpc_disconnected_cb(rpc_port_proxy_ov_resource_h /*proxy*/, void* user_data) {
  OV_TRACE(kUnitResource);
  report_connection_end(__func__, user_data, ORVANE_RESOURCE_CONNECTION_STATUS_DISCONNECTED);
}

void _resource_rpc_rejected_cb(rpc_port_proxy_ov_resource_h /*proxy*/, void* user_data) {
  OV_TRACE(kUnitResource);
  report_connection_end(__func__, user_data, ORVANE_RESOURCE_CONNECTION_STATUS_REJECTED);
}

gboolean _rpc_connection_destroy(gpointer user_data) {
  OV_TRACE(kUnitResource);
  orvane_resource_h handle = handle_of(__func__, user_data);
  if (!handle) return G_SOURCE_REMOVE;
  rpc_port_proxy_ov_resource_h proxy;
  {
    // A deinitialize that got here first destroys the proxy itself.
    std::lock_guard<lifetime::Mutex> lock(handles_lock());
    handle->teardown_source = 0;
    proxy = handle->closed ? nullptr : handle->proxy.load();
    if (proxy) handle->proxy = nullptr;
  }
  if (proxy) rpc_port_proxy_ov_resource_destroy(proxy);
  return G_SOURCE_REMOVE;
}

}  // namespace orvane
