// Payload handles: creating, destroying and releasing them.
#include <cstdlib>

#include "common/log.h"
#include "payload/internal.h"

using orvane::kUnitResource;

extern "C" {

ORVANE_API int orvane_payload_create(orvane_payload_h* payload) {
  if (!payload) {
    OV_ERR(kUnitResource, "%s : %s(%d) > payload address is NULL\n");
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  *payload = nullptr;
  cJSON* root = cJSON_CreateObject();
  orvane_payload_h created = root ? orvane::payload_new(root) : nullptr;
  if (!created) {
    // A payload without its object would store nothing: report it instead.
    cJSON_Delete(root);
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  *payload = created;
  return ORVANE_RESOURCE_ERROR_NONE;
}

ORVANE_API int orvane_payload_destroy(orvane_payload_h payload) {
  if (!payload) {
    OV_ERR(kUnitResource, "%s : %s(%d) > payload is NULL\n");
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  cJSON_Delete(payload->root);
  std::free(payload);
  return ORVANE_RESOURCE_ERROR_NONE;
}

ORVANE_API int orvane_payload_release_object(orvane_payload_h payload) {
  if (!payload) {
    OV_ERR(kUnitResource, "%s : %s(%d) > payload is NULL\n");
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  std::free(payload);  // the item belongs to the tree it lives in
  return ORVANE_RESOURCE_ERROR_NONE;
}

}  // extern "C"
