// The proxy's connection events as the application sees them, and the
// update-ready teardown.
#include "log.h"
#include "resource_internal.h"

namespace orvane {
namespace {

// Tells the application; false when it deinitialized the handle meanwhile.
bool report_status(orvane_resource_h handle, int status) {
  HandleFrame frame(handle);
  handle->connection_status_cb(handle, status, handle->connection_status_user_data);
  return !frame.released();
}

// The proxy may not be destroyed from inside its own connected event, so the
// teardown waits for the next idle turn of the default main context. One
// pending teardown is enough; deinitialize removes it.
void schedule_teardown(orvane_resource_h handle) {
  if (handle->teardown_source == 0)
    handle->teardown_source = g_idle_add(_rpc_connection_destroy, handle);
}

// The handle a handler was given, or null after logging under func.
orvane_resource_h handle_of(const char* func, void* user_data) {
  if (!user_data) OV_LOG_AS(DLOG_ERROR, func, "%s : %s(%d) > No user data\n");
  return static_cast<orvane_resource_h>(user_data);
}

// What the disconnected and rejected handlers share; func names the handler.
void report_connection_end(const char* func, void* user_data, int status) {
  orvane_resource_h handle = handle_of(func, user_data);
  if (!handle) return;
  if (!handle->connection_status_cb) {
    OV_LOG_AS(DLOG_INFO, func,
              "%s : %s(%d) > There is no registered connection status callback\n");
    return;
  }
  if (status == ORVANE_RESOURCE_CONNECTION_STATUS_DISCONNECTED)
    OV_LOG_AS(DLOG_INFO, func, "%s : %s(%d) > RPC disconnected callback to app\n");
  report_status(handle, status);
}

}  // namespace

void _resource_rpc_connected_cb(rpc_port_proxy_ov_resource_h /*proxy*/, void* user_data) {
  OV_TRACE(kUnitResource);
  orvane_resource_h handle = handle_of(__func__, user_data);
  if (!handle) return;
  if (rpc_port_proxy_ov_resource_invoke_is_update_ready(handle->proxy)) {
    OV_INFO(kUnitResource, "%s : %s(%d) > Now update ready mode, connection will be destroyed\n");
    if (handle->connection_status_cb &&
        !report_status(handle, ORVANE_RESOURCE_CONNECTION_STATUS_REJECTED))
      return;
    schedule_teardown(handle);
    return;
  }
  if (!handle->connection_status_cb) return;
  OV_INFO(kUnitResource, "%s : %s(%d) > RPC connected callback to app\n");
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
  handle->teardown_source = 0;
  rpc_port_proxy_ov_resource_destroy(handle->proxy);
  handle->proxy = nullptr;
  return G_SOURCE_REMOVE;
}

}  // namespace orvane
