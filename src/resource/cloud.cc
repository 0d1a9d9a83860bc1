// The device's cloud registration status, filtered to changes, and the list
// of resource URIs the service knows.
#include <memory>

#include "common/log.h"
#include "resource/internal.h"
#include "resource/registration.h"

namespace orvane {
namespace {

rpc_port_ov_resource_cloud_reg_status_cb_h create_reg_status_delegate(orvane_resource_h handle) {
  return rpc_port_ov_resource_cloud_reg_status_cb_create(_resource_cloud_reg_status_cb, false,
                                                         handle);
}

const DelegateKind<rpc_port_ov_resource_cloud_reg_status_cb_h> kRegStatusDelegate = {
    &registered_cloud_reg_status_cb, create_reg_status_delegate,
    rpc_port_proxy_ov_resource_invoke_set_cloud_reg_status_cb,
    rpc_port_proxy_ov_resource_cloud_reg_status_cb_dispose,
    rpc_port_proxy_ov_resource_cloud_reg_status_cb_destroy};

// A value no boolean status equals: the first status after a registration
// always passes the filter.
constexpr std::int32_t kNoStatusYet = -1;

struct DestroyStringArray {
  void operator()(array_string_s* array) const { rpc_port_array_string_destroy(array); }
};
using StringArray = std::unique_ptr<array_string_s, DestroyStringArray>;

}  // namespace

void _resource_cloud_reg_status_cb(void* user_data, bool status) {
  OV_TRACE(kUnitResource);
  auto* handle = static_cast<orvane_resource_h>(user_data);
  if (!handle) {
    OV_ERR(kUnitResource, "ov_inst is NULL\n");
    return;
  }
  const std::int32_t value = status ? 1 : 0;
  HandleHold hold(handle);
  orvane_resource_cloud_registration_status_cb cb;
  void* cb_data;
  {
    std::lock_guard<lifetime::Mutex> lock(handles_lock());
    if (value == handle->last_cloud_reg_status) return;
    handle->last_cloud_reg_status = value;
    cb = handle->closed ? nullptr : handle->cloud_reg_status_cb;
    cb_data = handle->cloud_reg_status_user_data;
  }
  if (cb) cb(handle, status, cb_data);
}

}  // namespace orvane

using orvane::kUnitResource;

extern "C" ORVANE_API int orvane_resource_set_cloud_registration_status_cb(
    orvane_resource_h handle, orvane_resource_cloud_registration_status_cb callback,
    void* user_data) {
  OV_TRACE(kUnitResource);
  orvane::HandleCall call(handle, __func__);
  if (!call.ok()) return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  int ret = orvane::register_delegate(orvane::kRegStatusDelegate, handle, call.proxy());
  if (ret != 0)
    return OV_PROXY_RESULT(kUnitResource, rpc_port_proxy_ov_resource_invoke_set_cloud_reg_status_cb,
                           ret);
  std::lock_guard<lifetime::Mutex> lock(orvane::handles_lock());
  handle->cloud_reg_status_cb = callback;
  handle->cloud_reg_status_user_data = user_data;
  handle->last_cloud_reg_status = orvane::kNoStatusYet;
  return ORVANE_RESOURCE_ERROR_NONE;
}

extern "C" ORVANE_API int orvane_resource_unset_cloud_registration_status_cb(
    orvane_resource_h handle) {
  OV_TRACE(kUnitResource);
  orvane::HandleCall call(handle, __func__);
  if (!call.ok()) return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  {
    // Forgotten locally whatever the service answers; the filter stays.
    std::lock_guard<lifetime::Mutex> lock(orvane::handles_lock());
    handle->cloud_reg_status_cb = nullptr;
    handle->cloud_reg_status_user_data = nullptr;
    orvane::forget_registered_locked(orvane::kRegStatusDelegate, call.proxy());
  }
  int ret = rpc_port_proxy_ov_resource_invoke_unset_cloud_reg_status_cb(call.proxy());
  return OV_PROXY_RESULT(kUnitResource, rpc_port_proxy_ov_resource_invoke_unset_cloud_reg_status_cb,
                         ret);
}

extern "C" ORVANE_API int orvane_resource_get_uris(orvane_resource_h handle, int* count,
                                                   char*** uris) {
  OV_TRACE(kUnitResource);
  orvane::HandleCall call(handle, __func__);
  if (!call.ok()) return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  // count and uris are checked by the copy below, after the service has been
  // asked. The array that came with a reply is released in every outcome.
  rpc_port_array_string_h received = nullptr;
  int ret = rpc_port_proxy_ov_resource_invoke_get_uris(call.proxy(), &received);
  orvane::StringArray array(received);
  if (ret != 0)
    return OV_PROXY_RESULT(kUnitResource, rpc_port_proxy_ov_resource_invoke_get_uris, ret);
  // An empty list copies nothing: the caller then gets 0 and NULL.
  char** list = nullptr;
  int n = 0;
  ret = rpc_port_array_string_get_array_strings(array.get(), uris ? &list : nullptr,
                                                count ? &n : nullptr);
  if (ret != 0) {
    OV_ERR(kUnitResource, "rpc_port_array_string_get_array_strings() failed, err=[%d]\n", ret);
    // With every argument given, only the list allocation fails: the caller
    // then holds no list.
    if (array && count && uris) *uris = nullptr;
    return ORVANE_RESOURCE_ERROR_OPERATION_FAILED;
  }
  *uris = list;
  *count = n;
  return ORVANE_RESOURCE_ERROR_NONE;
}
