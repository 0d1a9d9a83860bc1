// Array getters and the release of what they hand out. A getter reads the
// children of whatever member carries the name (array elements or object
// members) without testing their kind.
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "common/log.h"
#include "payload/internal.h"

using orvane::kClientTag;
using orvane::kUnitResource;
using orvane::nz;

namespace {

// The member whose children a getter hands out, with their count; NULL after
// logging a missing argument, member or child.
cJSON* array_source(orvane_payload_h payload, const char* attr_name, const void* array,
                    const void* length, const char* func, int line, int* count, int* rc) {
  *rc = ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  if (!payload || !attr_name || !array || !length) {
    dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > payload = [%p], attr_name=[%s], array = [%p]\n",
               kUnitResource, func, line, static_cast<void*>(payload), nz(attr_name), array);
    return nullptr;
  }
  *rc = ORVANE_RESOURCE_ERROR_NO_DATA;
  cJSON* source = cJSON_GetObjectItem(payload->root, attr_name);
  if (!source) {
    dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > array_item is NULL\n", kUnitResource, func,
               line);
    return nullptr;
  }
  *count = cJSON_GetArraySize(source);
  if (*count <= 0) {
    dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > Invaild array_size\n", kUnitResource, func,
               line);
    return nullptr;
  }
  return source;
}

// The shared steps of the five getters. read(child, slot) fills one element
// and returns false only when it cannot allocate; elements already handed
// out are then freed with the array.
template <typename T, typename Read>
int get_array(orvane_payload_h payload, const char* attr_name, T** array, unsigned int* length,
              const char* func, int line, Read read) {
  int count = 0;
  int rc;
  cJSON* source = array_source(payload, attr_name, array, length, func, line, &count, &rc);
  if (!source) return rc;
  T* out = static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T)));
  int filled = 0;
  // Walking the children once gives the same elements as fetching each index.
  for (cJSON* child = source->child; out && child && filled < count; child = child->next) {
    if (!read(child, &out[filled])) break;
    ++filled;
  }
  if (!out || filled < count) {
    if constexpr (std::is_pointer_v<T>) {
      for (int i = 0; out && i < filled; ++i) std::free(out[i]);
    }
    std::free(out);
    orvane::log_no_memory(func, line);
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  *array = out;
  *length = static_cast<unsigned int>(count);
  return ORVANE_RESOURCE_ERROR_NONE;
}

#define OV_GET_ARRAY(payload, name, array, length, read) \
  get_array(payload, name, array, length, __func__, __LINE__, read)

// The two releases that free elements first; entries that are NULL are skipped.
template <typename T>
int release_elements(T* array, unsigned int length, const char* func, int line) {
  if (!array) {
    dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > array is NULL\n", kUnitResource, func, line);
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  if (length == 0) {
    dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > Invalid length = [%u]\n", kUnitResource, func,
               line, length);
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  for (unsigned int i = 0; i < length; ++i) std::free(array[i]);
  std::free(array);
  return ORVANE_RESOURCE_ERROR_NONE;
}

int release_plain(void* array, const char* func, int line) {
  if (!array) {
    dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > array is NULL\n", kUnitResource, func, line);
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  std::free(array);
  return ORVANE_RESOURCE_ERROR_NONE;
}

}  // namespace

extern "C" {

ORVANE_API int orvane_payload_get_int_array(orvane_payload_h payload, const char* attr_name,
                                            int** array, unsigned int* length) {
  return OV_GET_ARRAY(payload, attr_name, array, length, [](const cJSON* child, int* slot) {
    *slot = child->valueint;
    return true;
  });
}

ORVANE_API int orvane_payload_get_bool_array(orvane_payload_h payload, const char* attr_name,
                                             bool** array, unsigned int* length) {
  return OV_GET_ARRAY(payload, attr_name, array, length, [](const cJSON* child, bool* slot) {
    *slot = cJSON_IsTrue(child);
    return true;
  });
}

ORVANE_API int orvane_payload_get_double_array(orvane_payload_h payload, const char* attr_name,
                                               double** array, unsigned int* length) {
  return OV_GET_ARRAY(payload, attr_name, array, length, [](const cJSON* child, double* slot) {
    *slot = child->valuedouble;
    return true;
  });
}

ORVANE_API int orvane_payload_get_string_array(orvane_payload_h payload, const char* attr_name,
                                               char*** array, unsigned int* length) {
  // A text that cannot be copied is handed out as NULL, like a child without text.
  return OV_GET_ARRAY(payload, attr_name, array, length, [](const cJSON* child, char** slot) {
    *slot = child->valuestring ? strdup(child->valuestring) : nullptr;
    return true;
  });
}

ORVANE_API int orvane_payload_get_object_array(orvane_payload_h payload, const char* attr_name,
                                               orvane_payload_h** array, unsigned int* length) {
  return OV_GET_ARRAY(payload, attr_name, array, length,
                      [](cJSON* child, orvane_payload_h* slot) {
                        *slot = orvane::payload_new(child);
                        return *slot != nullptr;
                      });
}

ORVANE_API int orvane_payload_release_int_array(int* array) {
  if (!array) {
    OV_ERR(kUnitResource, "%s : %s(%d) > array=[%p]\n", static_cast<void*>(array));
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  std::free(array);
  return ORVANE_RESOURCE_ERROR_NONE;
}

ORVANE_API int orvane_payload_release_bool_array(bool* array) {
  return release_plain(array, __func__, __LINE__);
}

ORVANE_API int orvane_payload_release_double_array(double* array) {
  return release_plain(array, __func__, __LINE__);
}

ORVANE_API int orvane_payload_release_string_array(char** array, unsigned int length) {
  return release_elements(array, length, __func__, __LINE__);
}

ORVANE_API int orvane_payload_release_object_array(orvane_payload_h* array, unsigned int length) {
  // Each element is a view: only its record is freed, never the JSON.
  return release_elements(array, length, __func__, __LINE__);
}

}  // extern "C"
