// Requests from the cloud: the request callback's registration, the dispatch
// of each request, responses and notifications.
#include <utility>

#include "common/heap_release.h"
#include "common/log.h"
#include "common/owned.h"
#include "payload/internal.h"
#include "resource/internal.h"
#include "resource/registration.h"

namespace orvane {
namespace {

rpc_port_ov_resource_request_cb_h create_request_delegate(orvane_resource_h handle) {
  return rpc_port_ov_resource_request_cb_create(_resource_request_cb, false, handle);
}

const DelegateKind<rpc_port_ov_resource_request_cb_h> kRequestDelegate = {
    &registered_request_cb, create_request_delegate,
    rpc_port_proxy_ov_resource_invoke_set_request_cb, rpc_port_proxy_ov_resource_request_cb_dispose,
    rpc_port_proxy_ov_resource_request_cb_destroy};

// The checks of a response or notification and its JSON text, logged under
// func: NONE with the text, or the code to return.
int answer_text(const char* func, const HandleCall& call, const char* uri,
                orvane_payload_h payload, UniqueText* text) {
  if (!call.ok()) return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  if (!uri) {
    OV_LOG_AS(DLOG_ERROR, func, "uri is NULL\n");
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  if (!payload) {
    OV_LOG_AS(DLOG_ERROR, func, "payload is NULL\n");
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  // A null root, or no memory for the text.
  text->reset(payload_print(payload));
  if (!*text) {
    OV_LOG_AS(DLOG_ERROR, func, "Loaded json data is NULL\n");
    return ORVANE_RESOURCE_ERROR_OPERATION_FAILED;
  }
  return ORVANE_RESOURCE_ERROR_NONE;
}

}  // namespace

void _resource_request_cb(void* user_data, int req_id, const char* uri, int req_type,
                          const char* payload) {
  OV_TRACE(kUnitResource);
  if (!uri) {
    OV_ERR(kUnitResource, "uri is NULL\n");
    return;
  }
  if (!payload) {
    OV_ERR(kUnitResource, "message is NULL\n");
    return;
  }
  // Compared unsigned so that negative types are out of range too.
  if (static_cast<unsigned int>(req_type) > 3u) {
    OV_ERR(kUnitResource, "req_type is invalid value [%d]\n", req_type);
    return;
  }
  auto* handle = static_cast<orvane_resource_h>(user_data);
  if (!handle) {
    OV_ERR(kUnitResource, "ov_inst is NULL\n");
    return;
  }
  // The last large request's tree goes now, after this body's copy was
  // allocated and before its parse, which then reuses the tree's blocks.
  bool large = is_large_text(payload);
  if (large) drop_retired_tree();
  // A body that is not JSON arrives with an empty root. The callback may
  // neither destroy nor release the payload, so its record lives here and
  // goes when the callback returns, with whatever tree it holds then.
  orvane_payload_s request{cJSON_Parse(payload)};
  HandleHold hold(handle);
  orvane_resource_request_cb cb;
  void* cb_data;
  {
    std::lock_guard<lifetime::Mutex> lock(handles_lock());
    cb = handle->closed ? nullptr : handle->request_cb;
    cb_data = handle->request_user_data;
  }
  if (cb) cb(handle, req_id, uri, req_type, &request, cb_data);
  // Whatever tree the payload holds now (the application may have replaced
  // members) goes with it, a large one once the next body has been read.
  if (large) retire_tree(std::exchange(request.root, nullptr));
  cJSON_Delete(request.root);
}

}  // namespace orvane

using orvane::kUnitResource;

extern "C" ORVANE_API int orvane_resource_set_request_cb(orvane_resource_h handle,
                                                         orvane_resource_request_cb callback,
                                                         void* user_data) {
  OV_TRACE(kUnitResource);
  orvane::HandleCall call(handle, __func__);
  if (!call.ok()) return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  int ret = orvane::register_delegate(orvane::kRequestDelegate, handle, call.proxy());
  if (ret != 0)
    return OV_PROXY_RESULT(kUnitResource, rpc_port_proxy_ov_resource_invoke_set_request_cb, ret);
  std::lock_guard<lifetime::Mutex> lock(orvane::handles_lock());
  handle->request_cb = callback;
  handle->request_user_data = user_data;
  return ORVANE_RESOURCE_ERROR_NONE;
}

extern "C" ORVANE_API int orvane_resource_unset_request_cb(orvane_resource_h handle) {
  OV_TRACE(kUnitResource);
  orvane::HandleCall call(handle, __func__);
  if (!call.ok()) return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  {
    // Forgotten locally whatever the service answers.
    std::lock_guard<lifetime::Mutex> lock(orvane::handles_lock());
    handle->request_cb = nullptr;
    handle->request_user_data = nullptr;
    orvane::forget_registered_locked(orvane::kRequestDelegate, call.proxy());
  }
  int ret = rpc_port_proxy_ov_resource_invoke_unset_request_cb(call.proxy());
  return OV_PROXY_RESULT(kUnitResource, rpc_port_proxy_ov_resource_invoke_unset_request_cb, ret);
}

extern "C" ORVANE_API int orvane_resource_send_response(orvane_resource_h handle, int req_id,
                                                        const char* uri, orvane_payload_h payload,
                                                        bool result) {
  OV_TRACE(kUnitResource);
  orvane::HandleCall call(handle, __func__);
  orvane::UniqueText text;
  int code = orvane::answer_text(__func__, call, uri, payload, &text);
  if (code != ORVANE_RESOURCE_ERROR_NONE) return code;
  int ret = rpc_port_proxy_ov_resource_invoke_send_response(call.proxy(), req_id, result, uri,
                                                            text.get());
  orvane::release_text(&text);
  return OV_PROXY_RESULT(kUnitResource, rpc_port_proxy_ov_resource_invoke_send_response, ret);
}

extern "C" ORVANE_API int orvane_resource_notify(orvane_resource_h handle, const char* uri,
                                                 orvane_payload_h payload) {
  OV_TRACE(kUnitResource);
  orvane::HandleCall call(handle, __func__);
  orvane::UniqueText text;
  int code = orvane::answer_text(__func__, call, uri, payload, &text);
  if (code != ORVANE_RESOURCE_ERROR_NONE) return code;
  int ret = rpc_port_proxy_ov_resource_invoke_send_notify(call.proxy(), uri, text.get());
  orvane::release_text(&text);
  return OV_PROXY_RESULT(kUnitResource, rpc_port_proxy_ov_resource_invoke_send_notify, ret);
}
