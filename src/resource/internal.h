// The resource handle record and what the resource client and the cloud
// messages share.
//
// Threads, the record's lifetime (one count; the holders below) and the
// handles lock: the contract of docs/architecture.md.
#ifndef ORVANE_RESOURCE_INTERNAL_H
#define ORVANE_RESOURCE_INTERNAL_H

#include <glib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "common/log.h"
#include "live_set.hh"
#include "orvane_resource.h"
#include "orvane_resource_proxy.h"

// Zero-filled with calloc by initialize, released with free. The handles
// lock guards every field but refs, proxy and closed: a call borrowing its
// callback's hold reads the last two without it (see HandleCall).
struct orvane_resource_s {
  std::atomic<rpc_port_proxy_ov_resource_h> proxy;  // written under the handles lock
  orvane_resource_connection_status_cb connection_status_cb;
  void* connection_status_user_data;
  orvane_resource_request_cb request_cb;
  void* request_user_data;
  orvane_resource_cloud_registration_status_cb cloud_reg_status_cb;
  void* cloud_reg_status_user_data;
  std::int32_t last_cloud_reg_status;
  guint teardown_source;      // idle source of the pending update-ready teardown, 0 when none
  std::atomic<int> refs;      // the record's one count
  std::atomic<bool> closed;   // deinitialize has begun: nothing calls the application any more
};

inline std::atomic<int>& live_refs(orvane_resource_s* handle) { return handle->refs; }
inline void live_free(orvane_resource_s* handle) { std::free(handle); }

// What the proxy method named method (a function of orvane_resource_proxy.h)
// returned, as the application sees it, with the line of its failure:
//   return OV_PROXY_RESULT(kUnitResource, rpc_port_proxy_ov_resource_invoke_send_notify, ret);
#define OV_PROXY_RESULT(unit, method, result) \
  ::orvane::proxy_result(result, (static_cast<void>(&method), #method), unit, __func__, __LINE__)

namespace orvane {

// A failed proxy call as the application sees it: -13 stays permission
// denied, anything else is an operation failure.
inline int map_proxy_result(int result) {
  if (result == 0) return ORVANE_RESOURCE_ERROR_NONE;
  if (result == ORVANE_RESOURCE_ERROR_PERMISSION_DENIED) return ORVANE_RESOURCE_ERROR_PERMISSION_DENIED;
  return ORVANE_RESOURCE_ERROR_OPERATION_FAILED;
}

// A proxy method's result as the application sees it; a failure is logged
// under the calling function, naming the method. Through OV_PROXY_RESULT.
inline int proxy_result(int result, const char* method, const char* unit, const char* func,
                        int line) {
  if (result != 0)
    OV_LOG_AT(DLOG_ERROR, unit, func, line, "%s() failed, err=[%d]\n", method, result);
  return map_proxy_result(result);
}

// The lock over live handles, their fields and the delegate slots.
lifetime::Mutex& handles_lock();

using HandleRef = lifetime::Ref<orvane_resource_s>;

// One exported call on a handle the application gave: taken at entry
// through the set of live handles, or refused after the line under func
// (unit: the file argument of that line). Holds the handle and its proxy
// (null once the proxy is gone) until the call returns.
class HandleCall {
 public:
  HandleCall(orvane_resource_h handle, const char* func, const char* unit = kUnitResource);
  ~HandleCall();
  HandleCall(const HandleCall&) = delete;
  HandleCall& operator=(const HandleCall&) = delete;
  bool ok() const { return handle_.held(); }
  rpc_port_proxy_ov_resource_h proxy() const { return proxy_.get(); }

 private:
  bool borrow(orvane_resource_h handle);
  void look_up(orvane_resource_h handle);
  HandleRef handle_;
  lifetime::Ref<ov_resource_s> proxy_;
};
// The delegates registered last with the service, one of each kind for the
// whole process, whichever handle registered them. They only name a delegate
// that some proxy's list holds; they are compared, never followed.
extern rpc_port_ov_resource_request_cb_h registered_request_cb;
extern rpc_port_ov_resource_cloud_reg_status_cb_h registered_cloud_reg_status_cb;

// Holds a handle for one handler of the proxy or of GLib, and lends the
// reference to the calls the application makes from inside it. Those
// handlers run only while the handle's owner still holds it (deinitialize
// waits for a running dispatch), so the reference is taken directly; it
// keeps the record through a deinitialize from inside the application's
// callback.
using HandleHold = lifetime::Held<orvane_resource_s>;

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
