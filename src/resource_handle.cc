// The resource handle: initialize, deinitialize and the guard that keeps a
// record alive while the application is being called back.
#include <package_info.h>
#include <rpc-port.h>

#include <cstdlib>

#include "log.h"
#include "orvane_config.h"
#include "resource_internal.h"

namespace orvane {

rpc_port_ov_resource_request_cb_h registered_request_cb = nullptr;
rpc_port_ov_resource_cloud_reg_status_cb_h registered_cloud_reg_status_cb = nullptr;

HandleFrame::~HandleFrame() {
  if (--handle_->busy == 0 && handle_->released) std::free(handle_);
}

void _clear_registered_callback_handles() {
  OV_TRACE(kUnitResource);
  registered_request_cb = nullptr;
  registered_cloud_reg_status_cb = nullptr;
}

namespace {

// Only the package query's code matters: a service that is not installed is
// not supported here, anything else means it is installed but not answering.
int map_unreachable_service() {
  package_info_h info = nullptr;
  int ret = package_info_create(ORVANE_THING_SERVICE_APP_ID, &info);
  if (ret == PACKAGE_MANAGER_ERROR_NONE && info) package_info_destroy(info);
  if (ret == PACKAGE_MANAGER_ERROR_NO_SUCH_PACKAGE) return ORVANE_RESOURCE_ERROR_NOT_SUPPORTED;
  return ORVANE_RESOURCE_ERROR_SERVICE_UNAVAILABLE;
}

int map_connect_failure(int result) {
  if (result == RPC_PORT_ERROR_IO_ERROR) return map_unreachable_service();
  if (result == RPC_PORT_ERROR_PERMISSION_DENIED) return ORVANE_RESOURCE_ERROR_PERMISSION_DENIED;
  return ORVANE_RESOURCE_ERROR_OPERATION_FAILED;
}

}  // namespace
}  // namespace orvane

using orvane::kUnitResource;

extern "C" ORVANE_API int orvane_resource_initialize(
    orvane_resource_h* handle, orvane_resource_connection_status_cb connection_status_cb,
    void* user_data) {
  OV_TRACE(kUnitResource);
  if (!handle) {
    OV_ERR(kUnitResource, "%s : %s(%d) > orvane resource handle address is NULL\n");
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  *handle = nullptr;

  auto* record = static_cast<orvane_resource_h>(std::calloc(1, sizeof(orvane_resource_s)));
  if (!record) {
    OV_ERR(kUnitResource, "%s : %s(%d) > Memory allocation is failed\n");
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  record->connection_status_cb = connection_status_cb;
  record->connection_status_user_data = user_data;

  // The proxy copies the table.
  rpc_port_proxy_ov_resource_connection_cbs callbacks = {
      orvane::_resource_rpc_connected_cb, orvane::_resource_rpc_disconnected_cb,
      orvane::_resource_rpc_rejected_cb};
  rpc_port_proxy_ov_resource_h proxy = nullptr;
  int ret = rpc_port_proxy_ov_resource_create(ORVANE_THING_SERVICE_APP_ID, &callbacks, record,
                                              &proxy);
  if (ret != 0) {
    OV_ERR(kUnitResource, "%s : %s(%d) > rpc_port_proxy_ov_resource_create() failed, err=[%d]\n",
           ret);
    std::free(record);
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  record->proxy = proxy;

  ret = rpc_port_proxy_ov_resource_connect(proxy);
  if (ret == 0) {
    *handle = record;
    return ORVANE_RESOURCE_ERROR_NONE;
  }
  int code = orvane::map_connect_failure(ret);
  OV_ERR(kUnitResource, "%s : %s(%d) > rpc_port_proxy_ov_resource_connect() is failed, err=[%d]\n",
         ret);
  rpc_port_proxy_ov_resource_destroy(proxy);
  std::free(record);
  return code;
}

extern "C" ORVANE_API int orvane_resource_deinitialize(orvane_resource_h handle) {
  OV_TRACE(kUnitResource);
  if (orvane::handle_missing(handle, __func__)) return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  // A teardown still pending would otherwise run on the released record.
  if (handle->teardown_source != 0) {
    g_source_remove(handle->teardown_source);
    handle->teardown_source = 0;
  }
  if (rpc_port_proxy_ov_resource_destroy(handle->proxy) != 0)
    OV_ERR(kUnitResource, "%s : %s(%d) > rpc_port_proxy_ov_resource_destroy() failed\n");
  handle->proxy = nullptr;
  orvane::_clear_registered_callback_handles();

  // Called back from inside one of our calls into the application: the
  // outermost frame frees the record once the call has unwound.
  if (handle->busy > 0) {
    handle->released = true;
    return ORVANE_RESOURCE_ERROR_NONE;
  }
  std::free(handle);
  return ORVANE_RESOURCE_ERROR_NONE;
}
