// The resource handle record and what the resource client and the cloud
// messages share.
#ifndef ORVANE_RESOURCE_INTERNAL_H
#define ORVANE_RESOURCE_INTERNAL_H

#include <cstdint>

#include "orvane_resource.h"
#include "orvane_resource_proxy.h"

struct orvane_resource_s {
  rpc_port_proxy_ov_resource_h proxy;
  orvane_resource_connection_status_cb connection_status_cb;
  void* connection_status_user_data;
  orvane_resource_request_cb request_cb;
  void* request_user_data;
  orvane_resource_cloud_registration_status_cb cloud_reg_status_cb;
  void* cloud_reg_status_user_data;
  std::int32_t last_cloud_reg_status;
  // Lifetime guards of the resource client follow here.
};

namespace orvane {

// A failed proxy call as the application sees it: -13 stays permission
// denied, anything else is an operation failure.
inline int map_proxy_result(int result) {
  if (result == 0) return ORVANE_RESOURCE_ERROR_NONE;
  if (result == ORVANE_RESOURCE_ERROR_PERMISSION_DENIED) return ORVANE_RESOURCE_ERROR_PERMISSION_DENIED;
  return ORVANE_RESOURCE_ERROR_OPERATION_FAILED;
}

}  // namespace orvane

#endif
