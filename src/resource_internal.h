// The resource handle record and what the resource client and the cloud
// messages share.
#ifndef ORVANE_RESOURCE_INTERNAL_H
#define ORVANE_RESOURCE_INTERNAL_H

#include <glib.h>

#include <cstdint>

#include "log.h"
#include "orvane_resource.h"
#include "orvane_resource_proxy.h"

// Zero-filled with calloc by initialize, released with free.
struct orvane_resource_s {
  rpc_port_proxy_ov_resource_h proxy;
  orvane_resource_connection_status_cb connection_status_cb;
  void* connection_status_user_data;
  orvane_resource_request_cb request_cb;
  void* request_user_data;
  orvane_resource_cloud_registration_status_cb cloud_reg_status_cb;
  void* cloud_reg_status_user_data;
  std::int32_t last_cloud_reg_status;
  // Lifetime guards of the resource client follow here.
  guint teardown_source;  // idle source of the pending update-ready teardown, 0 when none
  int busy;               // depth of calls into the application now running for this handle
  bool released;          // deinitialized while busy: freed when the outermost call unwinds
};

// A client-layer line written by a helper on behalf of the function func, so
// that the line carries the name of the operation the application called.
#define OV_LOG_AS(prio, func, fmt, ...) \
  dlog_print(prio, ::orvane::kClientTag, fmt, ::orvane::kUnitResource, func, __LINE__, \
             ##__VA_ARGS__)

namespace orvane {

// A failed proxy call as the application sees it: -13 stays permission
// denied, anything else is an operation failure.
inline int map_proxy_result(int result) {
  if (result == 0) return ORVANE_RESOURCE_ERROR_NONE;
  if (result == ORVANE_RESOURCE_ERROR_PERMISSION_DENIED) return ORVANE_RESOURCE_ERROR_PERMISSION_DENIED;
  return ORVANE_RESOURCE_ERROR_OPERATION_FAILED;
}

// True, after the line under func, when the application gave no handle.
inline bool handle_missing(orvane_resource_h handle, const char* func) {
  if (handle) return false;
  OV_LOG_AS(DLOG_ERROR, func, "%s : %s(%d) > orvane resource handle is NULL\n");
  return true;
}

// The delegates registered last with the service, one of each kind for the
// whole process, whichever handle registered them. They only name a delegate
// that some proxy's list holds; they are compared, never followed.
extern rpc_port_ov_resource_request_cb_h registered_request_cb;
extern rpc_port_ov_resource_cloud_reg_status_cb_h registered_cloud_reg_status_cb;

// Brackets one call into the application. A deinitialize from inside the call
// releases the proxy at once but leaves the record to the outermost frame;
// after the call, released() tells whether the handle may still be touched.
// Main loop only, like everything else of the handle.
class HandleFrame {
 public:
  explicit HandleFrame(orvane_resource_h handle) : handle_(handle) { ++handle_->busy; }
  ~HandleFrame();
  HandleFrame(const HandleFrame&) = delete;
  HandleFrame& operator=(const HandleFrame&) = delete;
  bool released() const { return handle_->released; }

 private:
  orvane_resource_h handle_;
};

// Handlers given to the proxy and to GLib; the user data is the handle.
void _resource_rpc_connected_cb(rpc_port_proxy_ov_resource_h proxy, void* user_data);
void _resource_rpc_disconnected_cb(rpc_port_proxy_ov_resource_h proxy, void* user_data);
void _resource_rpc_rejected_cb(rpc_port_proxy_ov_resource_h proxy, void* user_data);
gboolean _rpc_connection_destroy(gpointer user_data);
void _clear_registered_callback_handles();
void _resource_request_cb(void* user_data, int req_id, const char* uri, int req_type,
                          const char* payload);
void _resource_cloud_reg_status_cb(void* user_data, bool status);

}  // namespace orvane

#endif
