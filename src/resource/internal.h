// The resource handle record and what the resource client and the cloud
// messages share.
//
// Threads: every function may be called from any thread at any time. One
// lock, the handles lock (handles_lock()), guards the set of live handles,
// every field of every record except refs, and the two delegate slots; it is
// never held while the proxy is called (beyond taking a reference or a
// dispose) nor while the application is.
//
// Lifetime: one reference count per record. The owner (initialize) holds
// one; every exported call holds one for its whole length, taken at entry
// through the live set (a handle not in it is refused); every call into the
// application holds one; a pending update-ready teardown holds one.
// Deinitialize takes the handle out of the set and marks it closed, removes
// a pending teardown, destroys the proxy (which wakes a call waiting for a
// reply and waits for an event dispatch running on another thread, so no
// callback starts after it returned), empties the slots and drops the
// owner's reference; the last holder frees the record.
#ifndef ORVANE_RESOURCE_INTERNAL_H
#define ORVANE_RESOURCE_INTERNAL_H

#include <glib.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/log.h"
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
  // Lifetime of the resource client follows here.
  guint teardown_source;  // idle source of the pending update-ready teardown, 0 when none
  std::atomic<int> refs;  // see above
  bool closed;            // deinitialize has begun: nothing calls the application any more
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

// The lock over live handles, their fields and the delegate slots.
std::mutex& handles_lock();

// A reference on a record its caller knows to be alive, and its release,
// which frees the record when it was the last.
void handle_hold(orvane_resource_h handle);
void handle_release(orvane_resource_h handle);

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
  bool ok() const { return handle_ != nullptr; }
  rpc_port_proxy_ov_resource_h proxy() const { return proxy_; }

 private:
  orvane_resource_h handle_ = nullptr;
  rpc_port_proxy_ov_resource_h proxy_ = nullptr;
};
// The delegates registered last with the service, one of each kind for the
// whole process, whichever handle registered them. They only name a delegate
// that some proxy's list holds; they are compared, never followed.
extern rpc_port_ov_resource_request_cb_h registered_request_cb;
extern rpc_port_ov_resource_cloud_reg_status_cb_h registered_cloud_reg_status_cb;

// Holds a handle for one handler of the proxy or of GLib. Those run only
// while the handle's owner still holds it (deinitialize waits for a running
// dispatch), so the reference is taken directly; it keeps the record through
// a deinitialize from inside the application's callback.
class HandleHold {
 public:
  explicit HandleHold(orvane_resource_h handle) : handle_(handle) { handle_hold(handle_); }
  ~HandleHold() { handle_release(handle_); }
  HandleHold(const HandleHold&) = delete;
  HandleHold& operator=(const HandleHold&) = delete;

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
