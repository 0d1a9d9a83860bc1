// Single-value setters: numbers, booleans, strings, nested payloads and byte
// strings. Each builds its new value first and only then replaces the old
// member, so a failure leaves the payload as it was.
#include <glib.h>

#include "common/log.h"
#include "payload/internal.h"

using orvane::kClientTag;
using orvane::kUnitResource;
using orvane::nz;

namespace {

bool name_args_ok(orvane_payload_h payload, const char* attr_name, const char* func, int line) {
  if (payload && attr_name) return true;
  dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > payload = [%p], attr_name=[%s]\n", kUnitResource,
             func, line, static_cast<void*>(payload), nz(attr_name));
  return false;
}

}  // namespace

extern "C" {

ORVANE_API int orvane_payload_set_int(orvane_payload_h payload, const char* attr_name, int value) {
  if (!name_args_ok(payload, attr_name, __func__, __LINE__))
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  return OV_PUT_BUILT(payload->root, attr_name, cJSON_CreateNumber(value));
}

ORVANE_API int orvane_payload_set_bool(orvane_payload_h payload, const char* attr_name, bool value) {
  if (!name_args_ok(payload, attr_name, __func__, __LINE__))
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  return OV_PUT_BUILT(payload->root, attr_name, cJSON_CreateBool(value));
}

ORVANE_API int orvane_payload_set_double(orvane_payload_h payload, const char* attr_name,
                                         double value) {
  if (!name_args_ok(payload, attr_name, __func__, __LINE__))
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  return OV_PUT_BUILT(payload->root, attr_name, cJSON_CreateNumber(value));
}

ORVANE_API int orvane_payload_set_string(orvane_payload_h payload, const char* attr_name,
                                         const char* value) {
  if (!OV_SETTER_ARGS_OK(payload && attr_name && value, payload, attr_name, value))
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  return OV_PUT_BUILT(payload->root, attr_name, cJSON_CreateString(value));
}

ORVANE_API int orvane_payload_set_object(orvane_payload_h payload, const char* attr_name,
                                         orvane_payload_h value) {
  // A tree that is not there, already hangs somewhere or holds the target
  // cannot move in without corrupting one of the trees: refuse it like a
  // missing argument.
  if (!OV_SETTER_ARGS_OK(
          payload && attr_name && value && orvane::can_take_tree(payload->root, value->root),
          payload, attr_name, value))
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  if (!payload->root) return ORVANE_RESOURCE_ERROR_NONE;  // nothing to link into
  if (!orvane::replace_member(payload->root, attr_name, value->root)) {
    OV_LOG_NO_MEMORY();  // value keeps its tree
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  return ORVANE_RESOURCE_ERROR_NONE;
}

ORVANE_API int orvane_payload_set_byte_string(orvane_payload_h payload, const char* attr_name,
                                              const unsigned char* value, unsigned int length) {
  if (!payload || !attr_name || !value) {
    OV_ERR(kUnitResource, "%s : %s(%d) > payload = [%p], attr_name=[%s], value=[%p]\n",
           static_cast<void*>(payload), nz(attr_name), static_cast<const void*>(value));
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  if (length == 0) {
    OV_ERR(kUnitResource, "%s : %s(%d) > length = [%u]\n", length);
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  gchar* text = g_base64_encode(value, length);
  if (!text) {
    // An encoding failure drops the former attribute of that name.
    cJSON_DeleteItemFromObject(payload->root, attr_name);
    OV_ERR(kUnitResource, "%s : %s(%d) > encoded string is NULL\n");
    return ORVANE_RESOURCE_ERROR_OPERATION_FAILED;
  }
  cJSON* built = cJSON_CreateString(text);
  g_free(text);
  return OV_PUT_BUILT(payload->root, attr_name, built);
}

}  // extern "C"
