// Records and internal steps of the "ov_resource" proxy, shared by its
// source files and reachable from tests.
//
// Threads: every function may run on any thread. The event handlers and the
// invokers run where the facility delivers events (the main loop); methods
// run on the caller's thread and hold the proxy's mutex from sending to the
// end of the reply wait.
//
// Lifetime: one reference count per record. The owner (create) holds one,
// every method call holds one for its whole length, taken at entry through
// the set of live proxies, and every event handler holds one. Destroy takes
// the proxy out of the live set, marks it closed, destroys the facility
// proxy (which wakes a call blocked on a port at once and waits for an event
// dispatch running on another thread), releases the delegates and drops the
// owner's reference; the last holder frees the record. Delegates are counted
// the same way: the list's (or, before registering, the creator's)
// reference, and one per invoker running its callback.
//
// Locks: the live set's lock guards the set only; the delegate lock
// (delegate_lock(), one for the process) guards every proxy's delegate list
// and nothing else; neither is held while anything else is taken or called.
// The recursive mutex covers one method's send and reply wait.
#ifndef ORVANE_PROXY_INTERNAL_H
#define ORVANE_PROXY_INTERNAL_H

#include <glib.h>
#include <rpc-port.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "orvane_resource_proxy.h"
#include "ov_resource_ids.h"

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
  // The list's (or its creator's) reference and one per running invoker.
  std::atomic<int> refs;
  bool was_listed;  // a registering method took it (under the delegate lock)
};
struct ov_resource_request_cb_s : ov_resource_delegate_s {};
struct ov_resource_cloud_reg_status_cb_s : ov_resource_delegate_s {};

struct ov_resource_s {
  char* target_app_id;
  rpc_port_proxy_h rpc_proxy;
  std::atomic<rpc_port_h> port;
  std::atomic<rpc_port_h> callback_port;
  rpc_port_proxy_ov_resource_connection_cbs callbacks;
  void* user_data;
  GList* delegates;  // of ov_resource_delegate_s*, under the delegate lock
  GRecMutex mutex;
  std::atomic<int> refs;     // the owner's, each call's, each handler's
  std::atomic<bool> closed;  // destroy has begun: no port is read any more
};

struct array_string_s {
  rpc_port_parcelable_t parcelable;
  char** array_strings;
  std::int32_t count;
};

namespace orvane {
namespace proxy {

using ov_resource::kCloudRegStatusDelegate;
using ov_resource::kRequestDelegate;
constexpr std::int32_t kReplyMarker = ov_resource::kReply;
constexpr std::int32_t kEventMarker = ov_resource::kEvent;

// A reference on a record its caller knows to be alive (its owner, or a
// handler the facility is running), and its release, which frees the record
// when it was the last.
void proxy_hold(ov_resource_s* proxy);
void proxy_release(ov_resource_s* proxy);

// A proxy handle held for one call: taken through the live set from a handle
// the caller gave (refused, held() false, when it is not live), or from a
// record known to be alive.
class ProxyRef {
 public:
  static ProxyRef from_handle(ov_resource_s* proxy);
  static ProxyRef from_live(ov_resource_s* proxy);
  ProxyRef(ProxyRef&& other) noexcept : proxy_(other.proxy_) { other.proxy_ = nullptr; }
  ~ProxyRef() {
    if (proxy_) proxy_release(proxy_);
  }
  ProxyRef(const ProxyRef&) = delete;
  ProxyRef& operator=(const ProxyRef&) = delete;
  ProxyRef& operator=(ProxyRef&&) = delete;
  bool held() const { return proxy_ != nullptr; }
  ov_resource_s* get() const { return proxy_; }

 private:
  explicit ProxyRef(ov_resource_s* proxy) : proxy_(proxy) {}
  ov_resource_s* proxy_;
};

// The process's one lock over every delegate list.
std::mutex& delegate_lock();
// A delegate's references; the last release frees it.
void delegate_hold(ov_resource_delegate_s* delegate);
void delegate_release(ov_resource_delegate_s* delegate);
// Appends the delegate to the proxy's list, which takes its reference.
void list_delegate(ov_resource_s* proxy, ov_resource_delegate_s* delegate);
// True once a registering method has taken the delegate into a list.
bool delegate_was_listed(ov_resource_delegate_s* delegate);
// Drops the list's reference of a delegate just unlinked from its list.
void release_delegate(ov_resource_delegate_s* delegate);
// Unlinks every delegate of the list and releases each (takes the lock).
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
