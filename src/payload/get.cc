// Single-value getters. They read the member in place without testing its
// kind: what cJSON keeps beside every item is what the caller gets.
#include <glib.h>

#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "payload/internal.h"

using orvane::kClientTag;
using orvane::kUnitResource;
using orvane::nz;

namespace {

// The member a getter reads: NULL after logging a missing argument or member.
cJSON* getter_item(orvane_payload_h payload, const char* attr_name, const void* value,
                   const char* func, int line, int* rc) {
  *rc = ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  // The result code is set ahead of each step, so every return path already carries the right one.
  // value is only compared with null here, which lets one helper serve outputs of different types.
  if (!payload || !attr_name || !value) {
    dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > payload = [%p], attr_name=[%s], value=[%p]\n",
               kUnitResource, func, line, static_cast<void*>(payload), nz(attr_name), value);
    return nullptr;
  }
  *rc = ORVANE_RESOURCE_ERROR_NO_DATA;
  // A missing member is logged by find_item under the getter's name and line. A payload whose root
  // is NULL, such as one built from text that was not JSON, also ends here as NO_DATA.
  cJSON* item = orvane::find_item(payload->root, attr_name, func, line);
  if (item) *rc = ORVANE_RESOURCE_ERROR_NONE;
  return item;
}

// A macro, so that __func__ and __LINE__ expand in the public getter and the log names it instead
// of the helper.
#define OV_GETTER_ITEM(payload, name, value, rc) \
  getter_item(payload, name, value, __func__, __LINE__, rc)

}  // namespace

extern "C" {

ORVANE_API int orvane_payload_get_int(orvane_payload_h payload, const char* attr_name, int* value) {
  int rc;
  // valueint is the number cut to an int and held within int's range: 3.9 reads as 3, 1e10 as
  // INT_MAX. A text member "12" reads as 0, still with NONE. Without an item, *value keeps what it
  // had.
  if (const cJSON* item = OV_GETTER_ITEM(payload, attr_name, value, &rc)) *value = item->valueint;
  return rc;
}

ORVANE_API int orvane_payload_get_bool(orvane_payload_h payload, const char* attr_name,
                                       bool* value) {
  int rc;
  // cJSON_IsTrue looks at the member's type, not its value: the number 1 and the text "true" both
  // read as false with NONE.
  if (const cJSON* item = OV_GETTER_ITEM(payload, attr_name, value, &rc))
    *value = cJSON_IsTrue(item);
  return rc;
}

ORVANE_API int orvane_payload_get_double(orvane_payload_h payload, const char* attr_name,
                                         double* value) {
  int rc;
  if (const cJSON* item = OV_GETTER_ITEM(payload, attr_name, value, &rc))
    *value = item->valuedouble;
  return rc;
}

// The caller gets its own strdup copy, to be released with free; it stays valid after the payload
// is destroyed. A member without text, such as a number, gives NULL and NONE.
ORVANE_API int orvane_payload_get_string(orvane_payload_h payload, const char* attr_name,
                                         char** value) {
  int rc;
  const cJSON* item = OV_GETTER_ITEM(payload, attr_name, value, &rc);
  if (!item) return rc;
  char* copy = nullptr;
  if (item->valuestring && !(copy = strdup(item->valuestring))) {
    // NULL means "no text" to the caller, so a failed copy cannot hide in it.
    OV_LOG_NO_MEMORY();
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  *value = copy;
  return ORVANE_RESOURCE_ERROR_NONE;
}

ORVANE_API int orvane_payload_get_object(orvane_payload_h payload, const char* attr_name,
                                         orvane_payload_h* value) {
  int rc;
  cJSON* item = OV_GETTER_ITEM(payload, attr_name, value, &rc);
  if (!item) return rc;
  // The view points at the item inside this payload's tree, so it must not be used after that tree
  // is gone. Release it with orvane_payload_release_object: orvane_payload_destroy would delete an
  // item the parent still links to.
  return orvane::hand_out_view(item, value, __func__, __LINE__);
}

ORVANE_API int orvane_payload_get_byte_string(orvane_payload_h payload, const char* attr_name,
                                              unsigned char** value, unsigned int* length) {
  // This getter has two outputs, which getter_item cannot check, so it tests its arguments itself.
  if (!payload || !attr_name || !value || !length) {
    OV_ERR(kUnitResource,
           "%s : %s(%d) > payload = [%p], attr_name=[%s], value = [%p], length = [%p]\n",
           static_cast<void*>(payload), nz(attr_name), static_cast<void*>(value),
           static_cast<void*>(length));
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  const cJSON* item = OV_FIND_ITEM(payload->root, attr_name);
  if (!item) return ORVANE_RESOURCE_ERROR_NO_DATA;
  // A member without text clears both outputs and reports NO_DATA, whereas an absent member leaves
  // them untouched. orvane_payload_get_string answers NONE for the same member.
  if (!item->valuestring) {
    *value = nullptr;
    *length = 0;
    return ORVANE_RESOURCE_ERROR_NO_DATA;
  }
  // Reverses orvane_payload_set_byte_string: the text "AQID" gives the bytes 1, 2, 3 and a length
  // of 3. The buffer is new and the caller's, to be released with g_free.
  gsize decoded = 0;
  *value = g_base64_decode(item->valuestring, &decoded);
  *length = static_cast<unsigned int>(decoded);
  return ORVANE_RESOURCE_ERROR_NONE;
}

}  // extern "C"
