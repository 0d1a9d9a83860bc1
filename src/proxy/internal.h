// Records and internal steps of the "ov_resource" proxy, shared by its
// source files and reachable from tests.
//
// Threads, the lifetime of proxies and delegates (one count each; the
// holders below) and the proxy's locks: the contract of docs/architecture.md.
#ifndef ORVANE_PROXY_INTERNAL_H
#define ORVANE_PROXY_INTERNAL_H

#include <glib.h>
#include <rpc-port.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "live_set.hh"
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

// Their counts; the last release frees the record.
inline std::atomic<int>& live_refs(ov_resource_delegate_s* delegate) { return delegate->refs; }
void live_free(ov_resource_delegate_s* delegate);
inline std::atomic<int>& live_refs(ov_resource_s* proxy) { return proxy->refs; }
void live_free(ov_resource_s* proxy);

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

using ProxyRef = lifetime::Ref<ov_resource_s>;
// An event handler's reference, lent to the calls made from inside it.
using ProxyHold = lifetime::Held<ov_resource_s>;

// A proxy handle the caller gave, held for one call: found in the set of
// live proxies, or borrowed from the event handler running on this thread
// for it. Empty when the proxy is not live.
ProxyRef proxy_hold(ov_resource_s* proxy);

// The process's one lock over every delegate list.
lifetime::Mutex& delegate_lock();
// Appends the delegate to the proxy's list, which takes its reference.
void list_delegate(ov_resource_s* proxy, ov_resource_delegate_s* delegate);
// True once a registering method has taken the delegate into a list.
bool delegate_was_listed(ov_resource_delegate_s* delegate);
// Unlinks every delegate of the list and releases each (takes the lock).
void delegates_release(GList** delegates);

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
