// The resource handle: initialize, deinitialize, the set of live handles and
// the references that keep a record alive for a call or a callback.
#include <package_info.h>
#include <rpc-port.h>

#include <cstdlib>

#include "common/log.h"
#include "orvane_config.h"
#include "proxy/internal.h"
#include "resource/internal.h"
#include "common/test_hooks.h"

namespace orvane {

rpc_port_ov_resource_request_cb_h registered_request_cb = nullptr;
rpc_port_ov_resource_cloud_reg_status_cb_h registered_cloud_reg_status_cb = nullptr;

namespace {

lifetime::LiveSet<orvane_resource_s>& live_handles() {
  return lifetime::LiveSet<orvane_resource_s>::instance();
}

}  // namespace

lifetime::Mutex& handles_lock() { return live_handles().lock(); }

HandleCall::HandleCall(orvane_resource_h handle, const char* func, const char* unit) {
  if (!handle) {
    OV_LOG_AT(DLOG_ERROR, unit, func, __LINE__, "orvane resource handle is NULL\n");
    return;
  }
  if (!borrow(handle)) look_up(handle);
  if (!handle_.held()) {
    OV_LOG_AT(DLOG_ERROR, unit, func, __LINE__, "orvane resource handle is not valid\n");
    return;
  }
  ORVANE_TEST_HOOK(kHandleTaken, handle);
}

HandleCall::~HandleCall() = default;

// A call from inside a callback whose handler holds the handle and its
// proxy: both are alive, so they are held without the look-up, unless
// deinitialize has begun (the proxy read first: deinitialize marks the
// handle closed before it lets the proxy go), which the look-up then reports.
bool HandleCall::borrow(orvane_resource_h handle) {
  if (!lifetime::HeldHere<orvane_resource_s>::holds(handle)) return false;
  rpc_port_proxy_ov_resource_h proxy = handle->proxy.load();
  if (proxy == nullptr || !lifetime::HeldHere<ov_resource_s>::holds(proxy) || handle->closed.load())
    return false;
  handle_ = HandleRef::also(handle);
  proxy_ = proxy::ProxyRef::also(proxy);
  return true;
}

// A live handle's count is above zero: its owner's reference goes only after
// it has left the set. The proxy is held under the same lock, so a
// deinitialize cannot destroy it between the read and the reference.
void HandleCall::look_up(orvane_resource_h handle) {
  std::lock_guard<lifetime::Mutex> lock(handles_lock());
  handle_ = live_handles().hold_locked(handle);
  if (handle_.held() && handle->proxy) proxy_ = proxy::ProxyRef::also(handle->proxy);
}

void _clear_registered_callback_handles() {
  OV_TRACE(kUnitResource);
  std::lock_guard<lifetime::Mutex> lock(handles_lock());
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
    OV_ERR(kUnitResource, "orvane resource handle address is NULL\n");
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  *handle = nullptr;

  auto* record = static_cast<orvane_resource_h>(std::calloc(1, sizeof(orvane_resource_s)));
  if (!record) {
    OV_ERR(kUnitResource, "Memory allocation is failed\n");
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  record->connection_status_cb = connection_status_cb;
  record->connection_status_user_data = user_data;
  record->refs.store(1);  // the owner's

  // The proxy copies the table.
  rpc_port_proxy_ov_resource_connection_cbs callbacks = {
      orvane::_resource_rpc_connected_cb, orvane::_resource_rpc_disconnected_cb,
      orvane::_resource_rpc_rejected_cb};
  rpc_port_proxy_ov_resource_h proxy = nullptr;
  int ret = rpc_port_proxy_ov_resource_create(ORVANE_THING_SERVICE_APP_ID, &callbacks, record,
                                              &proxy);
  if (ret != 0) {
    OV_ERR(kUnitResource, "rpc_port_proxy_ov_resource_create() failed, err=[%d]\n", ret);
    std::free(record);
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  record->proxy = proxy;

  // Live before the connection can report anything.
  bool live;
  {
    std::lock_guard<lifetime::Mutex> lock(orvane::handles_lock());
    live = orvane::live_handles().add(record);
  }
  if (!live) {
    OV_ERR(kUnitResource, "Memory allocation is failed\n");
    rpc_port_proxy_ov_resource_destroy(proxy);
    std::free(record);
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  ret = rpc_port_proxy_ov_resource_connect(proxy);
  if (ret == 0) {
    *handle = record;
    return ORVANE_RESOURCE_ERROR_NONE;
  }
  {
    std::lock_guard<lifetime::Mutex> lock(orvane::handles_lock());
    orvane::live_handles().remove(record);
  }
  int code = orvane::map_connect_failure(ret);
  OV_ERR(kUnitResource, "rpc_port_proxy_ov_resource_connect() is failed, err=[%d]\n", ret);
  rpc_port_proxy_ov_resource_destroy(proxy);
  std::free(record);
  return code;
}

// From any thread, also against calls in flight on other threads and from
// inside the application's callbacks: those calls fail or return at once,
// and the last of them frees the record.
extern "C" ORVANE_API int orvane_resource_deinitialize(orvane_resource_h handle) {
  OV_TRACE(kUnitResource);
  if (!handle) {
    OV_ERR(kUnitResource, "orvane resource handle is NULL\n");
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  rpc_port_proxy_ov_resource_h proxy = nullptr;
  {
    std::lock_guard<lifetime::Mutex> lock(orvane::handles_lock());
    if (!orvane::live_handles().remove(handle)) {
      OV_ERR(kUnitResource, "orvane resource handle is not valid\n");
      return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
    }
    handle->closed = true;
    // A teardown still pending would otherwise destroy the proxy twice. Its
    // reference goes with the source.
    if (handle->teardown_source != 0) g_source_remove(handle->teardown_source);
    handle->teardown_source = 0;
    proxy = handle->proxy;
    handle->proxy = nullptr;
  }
  // Outside the lock: the destroy waits for an event dispatch running on
  // another thread, whose handlers take that lock.
  if (rpc_port_proxy_ov_resource_destroy(proxy) != 0)
    OV_ERR(kUnitResource, "rpc_port_proxy_ov_resource_destroy() failed\n");
  orvane::_clear_registered_callback_handles();
  lifetime::release(handle);  // the owner's
  return ORVANE_RESOURCE_ERROR_NONE;
}
