// Notification messages: "noti_uri", "noti_type" and "noti_payload", whose
// copy of the payload ends with "noti_name_payload".
#include "message/internal.h"
#include "resource/internal.h"

using orvane::kUnitNotification;
using orvane::nz;

extern "C" {

// __func__ and __LINE__ expand here, so a failure in the shared helper is logged under this
// exported function's name.
ORVANE_API int orvane_notification_msg_create(orvane_notification_msg_h* msg) {
  return orvane::create_message(msg, __func__, __LINE__);
}

ORVANE_API int orvane_notification_msg_destroy(orvane_notification_msg_h msg) {
  return orvane::destroy_message(msg, __func__, __LINE__);
}

ORVANE_API int orvane_notification_msg_set_uri(orvane_notification_msg_h msg, const char* uri) {
  return orvane::set_message_uri(msg, uri, __func__, __LINE__);
}

ORVANE_API int orvane_notification_msg_set_type(orvane_notification_msg_h msg, int type) {
  return orvane::set_message_type(msg, type, __func__, __LINE__);
}

// A null name is refused here because put_message_payload() reads null as "leave the name out" and
// would store the payload without it.
ORVANE_API int orvane_notification_msg_set_payload(orvane_notification_msg_h msg, const char* name,
                                                   orvane_payload_h payload) {
  if (!msg || !name || !payload) {
    OV_ERR(kUnitNotification, "%s : %s(%d) > handle = [%p], name = [%s], payload=[%p]\n",
           static_cast<void*>(msg), nz(name), static_cast<void*>(payload));
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  return orvane::put_message_payload(msg, payload, name, __func__, __LINE__);
}

// The message is only read, so it stays the caller's: it can be sent again and still has to be
// destroyed.
ORVANE_API int orvane_send_notification_msg(orvane_resource_h handle,
                                            orvane_notification_msg_h msg) {
  OV_TRACE(kUnitNotification);
  if (!orvane::resource_given(handle, __func__, __LINE__))
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  if (!msg) {
    OV_ERR(kUnitNotification, "%s : %s(%d) > notification message handle is NULL\n");
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  // Stays in scope until the send is over, since send_message() takes the proxy from it.
  orvane::HandleCall call(handle, __func__, kUnitNotification);
  if (!call.ok()) return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  int result = 0;
  // False means no text could be printed and the method was never called, so result still holds
  // its initial 0 and must not be mapped as a success.
  if (!orvane::send_message(call, msg, &rpc_port_proxy_ov_resource_invoke_send_notification_msg,
                            &result, __func__, __LINE__))
    return ORVANE_RESOURCE_ERROR_OPERATION_FAILED;
  // This branch only logs. The return value comes from map_proxy_result() for zero and nonzero
  // results alike.
  if (result != 0) {
    OV_ERR(kUnitNotification,
           "%s : %s(%d) > rpc_port_proxy_ov_resource_invoke_send_notification_msg() failed, "
           "err=[%d]\n",
           result);
  }
  return orvane::map_proxy_result(result);
}

}  // extern "C"
