// The "ov_resource" interface's frame markers, method ids and delegate kinds,
// spelled once for the library and for the services that speak to it.
#ifndef OV_RESOURCE_IDS_H
#define OV_RESOURCE_IDS_H

#include <cstdint>

namespace ov_resource {

// Every method of the interface: X(id, name on the wire's side, enumerator).
#define OV_RESOURCE_METHODS(X)                                  \
  X(2, is_update_ready, kIsUpdateReady)                         \
  X(3, send_response, kSendResponse)                            \
  X(4, send_notify, kSendNotify)                                \
  X(5, send_push_msg, kSendPushMsg)                             \
  X(6, send_notification_msg, kSendNotificationMsg)             \
  X(7, get_uris, kGetUris)                                      \
  X(8, set_request_cb, kSetRequestCb)                           \
  X(9, unset_request_cb, kUnsetRequestCb)                       \
  X(10, set_cloud_reg_status_cb, kSetCloudRegStatusCb)          \
  X(11, unset_cloud_reg_status_cb, kUnsetCloudRegStatusCb)

// The first int32 of every parcel: a reply, an event, or a request's method.
enum Method : std::int32_t {
  kReply = 0,
  kEvent = 1,
#define OV_RESOURCE_METHOD_ENUMERATOR(id, name, enumerator) enumerator = id,
  OV_RESOURCE_METHODS(OV_RESOURCE_METHOD_ENUMERATOR)
#undef OV_RESOURCE_METHOD_ENUMERATOR
};

constexpr std::int32_t kFirstMethod = kIsUpdateReady;
constexpr std::int32_t kLastMethod = kUnsetCloudRegStatusCb;

enum DelegateKind : std::int32_t { kRequestDelegate = 1, kCloudRegStatusDelegate = 2 };

// The method's name ("send_response", ...), or "" for an id that is none.
constexpr const char* method_name(std::int32_t method) {
  switch (method) {
#define OV_RESOURCE_METHOD_NAME(id, name, enumerator) \
  case id:                                            \
    return #name;
    OV_RESOURCE_METHODS(OV_RESOURCE_METHOD_NAME)
#undef OV_RESOURCE_METHOD_NAME
    default:
      return "";
  }
}

}  // namespace ov_resource

#endif  // OV_RESOURCE_IDS_H
