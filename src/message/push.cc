// Push messages: "noti_uri", "noti_type", "noti_code" and "noti_payload".
#include "message/internal.h"
#include "resource/internal.h"

using orvane::kUnitNotification;
using orvane::nz;

extern "C" {

// Once the address itself is accepted, *msg is null on failure and otherwise a record to be given
// back through orvane_push_msg_destroy().
ORVANE_API int orvane_push_msg_create(orvane_push_msg_h* msg) {
  return orvane::create_message(msg, __func__, __LINE__);
}

ORVANE_API int orvane_push_msg_destroy(orvane_push_msg_h msg) {
  return orvane::destroy_message(msg, __func__, __LINE__);
}

ORVANE_API int orvane_push_msg_set_uri(orvane_push_msg_h msg, const char* uri) {
  return orvane::set_message_uri(msg, uri, __func__, __LINE__);
}

ORVANE_API int orvane_push_msg_set_type(orvane_push_msg_h msg, int type) {
  return orvane::set_message_type(msg, type, __func__, __LINE__);
}

// The code is kept as a JSON string, so "200" is stored as text and not as a number. An empty
// string is accepted; only null is refused.
ORVANE_API int orvane_push_msg_set_code(orvane_push_msg_h msg, const char* code) {
  if (!msg || !code) {
    OV_ERR(kUnitNotification, "%s : %s(%d) > handle = [%p], code=[%s]\n", static_cast<void*>(msg),
           nz(code));
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  return orvane::put_message_string(msg, "noti_code", code, __func__, __LINE__);
}

ORVANE_API int orvane_push_msg_set_payload(orvane_push_msg_h msg, orvane_payload_h payload) {
  if (!msg || !payload) {
    OV_ERR(kUnitNotification, "%s : %s(%d) > handle = [%p], payload=[%p]\n",
           static_cast<void*>(msg), static_cast<void*>(payload));
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  // The null name leaves "noti_name_payload" out. The message gets its own deep copy, so later
  // changes to the payload do not reach it and the payload remains the caller's.
  return orvane::put_message_payload(msg, payload, nullptr, __func__, __LINE__);
}

ORVANE_API int orvane_send_push_msg(orvane_resource_h handle, orvane_push_msg_h msg) {
  OV_TRACE(kUnitNotification);
  if (!orvane::resource_given(handle, __func__, __LINE__))
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  if (!msg) {
    OV_ERR(kUnitNotification, "%s : %s(%d) > push message handle is NULL\n");
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  orvane::HandleCall call(handle, __func__, kUnitNotification);
  // A handle the call does not accept ends here, before any text is printed or sent.
  if (!call.ok()) return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  int result = 0;
  // The function pointer alone decides which request goes out. The notification method has the
  // same type and would compile here too, so the pointer must match the message family.
  if (!orvane::send_message(call, msg, &rpc_port_proxy_ov_resource_invoke_send_push_msg, &result,
                            __func__, __LINE__))
    return ORVANE_RESOURCE_ERROR_OPERATION_FAILED;
  if (result != 0) {
    OV_ERR(kUnitNotification,
           "%s : %s(%d) > rpc_port_proxy_ov_resource_invoke_send_push_msg() failed, err=[%d]\n",
           result);
  }
  return orvane::map_proxy_result(result);
}

}  // extern "C"
