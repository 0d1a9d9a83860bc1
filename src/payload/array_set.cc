// Array setters. As with single values, the new JSON array is built (and for
// object arrays, the element trees moved into it) before the old member goes.
#include <climits>

#include "common/log.h"
#include "payload/internal.h"

using orvane::kClientTag;
using orvane::kUnitResource;

namespace {

// The checks every array setter starts with. cJSON counts in int, so a length
// it cannot hold is refused like a length of 0 rather than wrapped.
bool array_args_ok(orvane_payload_h payload, const char* attr_name, const void* array,
                   unsigned int length, const char* func, int line) {
  if (!orvane::setter_args_ok(payload && attr_name && array, payload, attr_name, array, func, line))
    return false;
  if (length != 0 && length <= INT_MAX) return true;
  dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > length = [%u]\n", kUnitResource, func, line,
             length);
  return false;
}

#define OV_ARRAY_ARGS_OK(payload, name, array, length) \
  array_args_ok(payload, name, array, length, __func__, __LINE__)

cJSON* bool_array(const bool* values, unsigned int length) {
  // C callers may hand in any nonzero byte for true; reading such a byte as a
  // bool is undefined, so the bytes are read as what they are.
  const auto* bytes = reinterpret_cast<const unsigned char*>(values);
  cJSON* list = cJSON_CreateArray();
  for (unsigned int i = 0; list && i < length; ++i) {
    cJSON* element = cJSON_CreateBool(bytes[i] != 0);
    if (!cJSON_AddItemToArray(list, element)) {
      cJSON_Delete(element);
      cJSON_Delete(list);
      list = nullptr;
    }
  }
  return list;
}

// Every element a distinct tree that may move into target's tree. Distinct
// roots are checked while linking, since a linked root no longer looks free.
bool elements_movable(const cJSON* target, const orvane_payload_h* array, unsigned int length) {
  for (unsigned int i = 0; i < length; ++i) {
    if (!array[i] || !orvane::can_take_tree(target, array[i]->root)) return false;
  }
  return true;
}

// Hands the trees back to their payloads, leaving list empty.
void unlink_elements(cJSON* list) {
  while (list->child) cJSON_DetachItemViaPointer(list, list->child);
}

// Moves the element trees into list, in order; false (and nothing moved) when
// one tree is given twice.
bool link_elements(cJSON* list, const orvane_payload_h* array, unsigned int length) {
  for (unsigned int i = 0; i < length; ++i) {
    cJSON* root = array[i]->root;
    if (root->prev || root->next) {
      unlink_elements(list);
      return false;
    }
    cJSON_AddItemToArray(list, root);
  }
  return true;
}

}  // namespace

extern "C" {

ORVANE_API int orvane_payload_set_int_array(orvane_payload_h payload, const char* attr_name,
                                            const int* array, unsigned int length) {
  if (!OV_ARRAY_ARGS_OK(payload, attr_name, array, length))
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  return OV_PUT_BUILT(payload->root, attr_name,
                      cJSON_CreateIntArray(array, static_cast<int>(length)));
}

ORVANE_API int orvane_payload_set_bool_array(orvane_payload_h payload, const char* attr_name,
                                             const bool* array, unsigned int length) {
  if (!OV_ARRAY_ARGS_OK(payload, attr_name, array, length))
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  return OV_PUT_BUILT(payload->root, attr_name, bool_array(array, length));
}

ORVANE_API int orvane_payload_set_double_array(orvane_payload_h payload, const char* attr_name,
                                               const double* array, unsigned int length) {
  if (!OV_ARRAY_ARGS_OK(payload, attr_name, array, length))
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  return OV_PUT_BUILT(payload->root, attr_name,
                      cJSON_CreateDoubleArray(array, static_cast<int>(length)));
}

ORVANE_API int orvane_payload_set_string_array(orvane_payload_h payload, const char* attr_name,
                                               const char** array, unsigned int length) {
  if (!OV_ARRAY_ARGS_OK(payload, attr_name, array, length))
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  for (unsigned int i = 0; i < length; ++i) {
    // cJSON would drop the whole array for one missing text: refuse instead.
    if (!array[i] && !OV_SETTER_ARGS_OK(false, payload, attr_name, array))
      return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  return OV_PUT_BUILT(payload->root, attr_name,
                      cJSON_CreateStringArray(array, static_cast<int>(length)));
}

ORVANE_API int orvane_payload_set_object_array(orvane_payload_h payload, const char* attr_name,
                                               orvane_payload_h* array, unsigned int length) {
  if (!OV_ARRAY_ARGS_OK(payload, attr_name, array, length) ||
      !OV_SETTER_ARGS_OK(elements_movable(payload->root, array, length), payload, attr_name, array))
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  if (!payload->root) return ORVANE_RESOURCE_ERROR_NONE;  // nothing to link into
  cJSON* list = cJSON_CreateArray();
  if (!list) {
    OV_LOG_NO_MEMORY();
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  if (!link_elements(list, array, length)) {
    cJSON_Delete(list);
    OV_SETTER_ARGS_OK(false, payload, attr_name, array);
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  if (!orvane::replace_member(payload->root, attr_name, list)) {
    unlink_elements(list);  // the elements stay their payloads' own
    cJSON_Delete(list);
    OV_LOG_NO_MEMORY();
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  return ORVANE_RESOURCE_ERROR_NONE;
}

}  // extern "C"
