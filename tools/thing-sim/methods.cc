/*
 * Holds the one table that ties a method's id to its wire name and its recorded kind, with linear
 * lookups over it.
 */
#include "methods.hh"

#include "ov_wire.hh"

namespace thingsim {

const MethodInfo kMethods[] = {
    {ovwire::kIsUpdateReady, "is_update_ready", "is_update_ready"},
    {ovwire::kSendResponse, "send_response", "response"},
    {ovwire::kSendNotify, "send_notify", "notify"},
    {ovwire::kSendPushMsg, "send_push_msg", "push_msg"},
    {ovwire::kSendNotificationMsg, "send_notification_msg", "notification_msg"},
    {ovwire::kGetUris, "get_uris", "get_uris"},
    {ovwire::kSetRequestCb, "set_request_cb", "set_request_cb"},
    {ovwire::kUnsetRequestCb, "unset_request_cb", "unset_request_cb"},
    {ovwire::kSetCloudRegStatusCb, "set_cloud_reg_status_cb", "set_cloud_reg_status_cb"},
    {ovwire::kUnsetCloudRegStatusCb, "unset_cloud_reg_status_cb", "unset_cloud_reg_status_cb"},
};
// Counted here because the header declares the array without a size, so sizeof cannot work on it
// elsewhere.
const std::size_t kMethodCount = sizeof(kMethods) / sizeof(kMethods[0]);

const MethodInfo* method_by_id(std::int32_t id) {
  for (const MethodInfo& m : kMethods)
    if (m.id == id) return &m;
  return nullptr;
}

// Both "send_response" and "response" find the same entry.
const MethodInfo* method_by_name(const std::string& name) {
  for (const MethodInfo& m : kMethods)
    if (name == m.method || name == m.kind) return &m;
  return nullptr;
}

// Only the kind column is compared, so "response" is accepted but the wire name "send_response" is
// not; the three names tested first have no table entry.
bool is_event_kind(const std::string& kind) {
  if (kind == "connect" || kind == "disconnect" || kind == "unknown") return true;
  for (const MethodInfo& m : kMethods)
    if (kind == m.kind) return true;
  return false;
}

}  // namespace thingsim
