// Records and internal steps of the "ov_resource" proxy, shared by its
// source files and reachable from tests.
//
// Threads: the event handlers, the invokers and the teardown bookkeeping run
// on the main loop only; methods run on the caller's thread and hold the
// proxy's mutex from sending to the end of the reply wait. The main port is
// written by the connection events and read by callers, so it is atomic; a
// destroy from another thread wakes the calls in progress and frees the
// record only once they have left (calls, closing).
#ifndef ORVANE_PROXY_INTERNAL_H
#define ORVANE_PROXY_INTERNAL_H

#include <glib.h>
#include <rpc-port.h>

#include <atomic>
#include <cstdint>

#include "orvane_resource_proxy.h"

// A delegate of either kind; the two handle types share this layout.
struct ov_resource_delegate_s {
  rpc_port_parcelable_t parcelable;
  std::int32_t delegate_id;
  std::int32_t sequence;
  union {
    rpc_port_ov_resource_request_cb_fn request;
    rpc_port_ov_resource_cloud_reg_status_cb_fn cloud_reg_status;
  } callback;
  bool one_shot;
  void* user_data;
  // Lifetime while its callback runs: an invoker counts itself in; a dispose
  // or a proxy destroy meanwhile unlinks the delegate and marks it dead, and
  // the invoker frees it once its callback has returned.
  int in_call;
  bool dead;
};
struct ov_resource_request_cb_s : ov_resource_delegate_s {};
struct ov_resource_cloud_reg_status_cb_s : ov_resource_delegate_s {};

struct ov_resource_s {
  char* target_app_id;
  rpc_port_proxy_h rpc_proxy;
  std::atomic<rpc_port_h> port;
  rpc_port_h callback_port;
  rpc_port_proxy_ov_resource_connection_cbs callbacks;
  void* user_data;
  GList* delegates;  // of ov_resource_delegate_s*
  GRecMutex mutex;
  // Teardown from inside a callback: the handlers count the calls out in
  // progress; a destroy meanwhile releases what it can and sets destroyed,
  // and the outermost handler frees the record.
  int dispatch_depth;
  bool destroyed;
  std::atomic<int> calls;     // methods in progress, on any thread
  std::atomic<bool> closing;  // destroy has begun: no new call starts
};

struct array_string_s {
  rpc_port_parcelable_t parcelable;
  char** array_strings;
  std::int32_t count;
};

namespace orvane {
namespace proxy {

enum DelegateKind : std::int32_t { kRequestDelegate = 1, kCloudRegStatusDelegate = 2 };

// Frame markers and method ids.
enum : std::int32_t { kReplyMarker = 0, kEventMarker = 1 };

// Dispatch bookkeeping around every call out to application code.
void enter_dispatch(ov_resource_s* proxy);
// Frees the record when a destroy happened inside the outermost dispatch.
void leave_dispatch(ov_resource_s* proxy);

// Frees a delegate, or, while its callback runs, marks it dead for its invoker.
void release_delegate(ov_resource_delegate_s* delegate);
// Unlinks every delegate of the list and releases each.
void release_delegates(GList** delegates);

// The event handlers registered with the facility (user data: the record).
void __ov_resource_on_connected(const char* endpoint, const char* port_name, rpc_port_h port,
                                void* data);
void __ov_resource_on_disconnected(const char* endpoint, const char* port_name, void* data);
void __ov_resource_on_rejected(const char* endpoint, const char* port_name, void* data);
void __ov_resource_on_received(const char* endpoint, const char* port_name, void* data);

// The dispatching step of a received event, the parcel positioned after the
// frame marker.
void __ov_resource_process_received_event(GList** delegates, rpc_port_parcel_h parcel);

// Parcelables.
void __ov_resource_request_cb_to(rpc_port_parcel_h parcel, void* data);
void __ov_resource_request_cb_from(rpc_port_parcel_h parcel, void* data);
void __ov_resource_cloud_reg_status_cb_to(rpc_port_parcel_h parcel, void* data);
void __ov_resource_cloud_reg_status_cb_from(rpc_port_parcel_h parcel, void* data);
void __array_string_to(rpc_port_parcel_h parcel, void* data);
void __array_string_from(rpc_port_parcel_h parcel, void* data);
// The decoding step of __array_string_from: false when the list is
// malformed (fewer strings than announced), the array then left empty.
bool __array_string_read(rpc_port_parcel_h parcel, array_string_s* array);

}  // namespace proxy
}  // namespace orvane

#endif  // ORVANE_PROXY_INTERNAL_H
