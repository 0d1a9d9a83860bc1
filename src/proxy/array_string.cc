// The interface's list of strings and its parcel encoding.
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "proxy/internal.h"

namespace orvane {
namespace proxy {

namespace {

// A copy that cannot be allocated leaves a null entry, as a null source does.
char* dup_or_null(const char* s) { return s ? strdup(s) : nullptr; }

void clear_strings(array_string_s* array) {
  for (std::int32_t i = 0; i < array->count; ++i) free(array->array_strings[i]);
  free(array->array_strings);
  array->array_strings = nullptr;
  array->count = 0;
}

// A table of count copies of strings[0..count), or null when it cannot be
// allocated (count > 0).
char** copy_table(const char* const* strings, std::int32_t count) {
  auto** table = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
  if (!table) return nullptr;
  for (std::int32_t i = 0; i < count; ++i) table[i] = dup_or_null(strings[i]);
  return table;
}

array_string_s* new_array(const char* func) {
  auto* array = static_cast<array_string_s*>(calloc(1, sizeof(array_string_s)));
  if (!array) {
    PROXY_ERR_AS(func, "%s: %s(%d) > Out of memory");
    return nullptr;
  }
  array->parcelable.to = __array_string_to;
  array->parcelable.from = __array_string_from;
  return array;
}

// An upper bound for a count read from a parcel: every string takes at least
// one byte, so a count beyond the parcel's size cannot be honest.
bool count_fits_parcel(rpc_port_parcel_h parcel, std::int32_t count) {
  const void* raw = nullptr;
  size_t size = 0;
  if (rpc_port_parcel_get_raw(parcel, &raw, &size) != 0) return true;
  return static_cast<size_t>(count) <= size;
}

}  // namespace

void __array_string_to(rpc_port_parcel_h parcel, void* data) {
  auto* array = static_cast<array_string_s*>(data);
  if (!parcel || !array) {
    PROXY_ERR("%s: %s(%d) > Invalid parameter");
    return;
  }
  rpc_port_parcel_write_array_count(parcel, array->count);
  for (std::int32_t i = 0; i < array->count; ++i) {
    const char* s = array->array_strings[i];
    rpc_port_parcel_write_string(parcel, s ? s : "");
  }
}

void __array_string_from(rpc_port_parcel_h parcel, void* data) {
  auto* array = static_cast<array_string_s*>(data);
  if (!parcel || !array) {
    PROXY_ERR("%s: %s(%d) > Invalid parameter");
    return;
  }
  __array_string_read(parcel, array);
}

// A list that announces more strings than it carries is malformed: the array
// is left empty rather than with null entries.
bool __array_string_read(rpc_port_parcel_h parcel, array_string_s* array) {
  std::int32_t count = 0;
  rpc_port_parcel_read_array_count(parcel, &count);
  // The count comes from the service: never trust it to size a table.
  if (count <= 0) return true;
  if (!count_fits_parcel(parcel, count)) return false;
  auto** table = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
  if (!table) {
    PROXY_ERR("%s: %s(%d) > Out of memory");
    return true;
  }
  array->array_strings = table;
  array->count = count;
  for (std::int32_t i = 0; i < count; ++i) {
    if (rpc_port_parcel_read_string(parcel, &table[i]) != 0) {
      clear_strings(array);
      return false;
    }
  }
  return true;
}

}  // namespace proxy
}  // namespace orvane

using namespace orvane::proxy;

int rpc_port_array_string_create(rpc_port_array_string_h* array) {
  if (!array) {
    PROXY_ERR("%s: %s(%d) > Invalid parameter");
    return -1;
  }
  array_string_s* record = new_array(__func__);
  if (!record) return -1;
  *array = record;
  return 0;
}

int rpc_port_array_string_destroy(rpc_port_array_string_h array) {
  if (!array) {
    PROXY_ERR("%s: %s(%d) > Invalid parameter");
    return -1;
  }
  clear_strings(array);
  free(array);
  return 0;
}

int rpc_port_array_string_clone(rpc_port_array_string_h array, rpc_port_array_string_h* clone) {
  if (!array || !clone) {
    PROXY_ERR("%s: %s(%d) > Invalid parameter");
    return -1;
  }
  rpc_port_array_string_h copy = nullptr;
  if (rpc_port_array_string_create(&copy) != 0) {
    PROXY_ERR("%s: %s(%d) > Failed to create array_string handle");
    return -1;
  }
  if (array->count == 0) {
    PROXY_WARN("%s: %s(%d) > array_strings is empty");
    *clone = copy;
    return 0;
  }
  copy->array_strings = copy_table(array->array_strings, array->count);
  if (!copy->array_strings) {
    PROXY_ERR("%s: %s(%d) > Out of memory");
    free(copy);
    return -1;
  }
  copy->count = array->count;
  *clone = copy;
  return 0;
}

int rpc_port_array_string_set_array_strings(rpc_port_array_string_h array, const char** strings,
                                            int count) {
  if (!array || !strings) {
    PROXY_ERR("%s: %s(%d) > Invalid parameter");
    return -1;
  }
  clear_strings(array);
  if (count == 0) return 0;
  char** table = count > 0 ? copy_table(strings, count) : nullptr;
  if (!table) {
    PROXY_ERR("%s: %s(%d) > Out of memory");
    return -1;
  }
  array->array_strings = table;
  array->count = count;
  return 0;
}

int rpc_port_array_string_get_array_strings(rpc_port_array_string_h array, char*** strings,
                                            int* count) {
  if (!array || !strings || !count) {
    PROXY_ERR("%s: %s(%d) > Invalid parameter");
    return -1;
  }
  if (array->count == 0) {
    PROXY_WARN("%s: %s(%d) > array_strings is empty");
    return 0;
  }
  *strings = copy_table(array->array_strings, array->count);
  if (!*strings) {
    PROXY_ERR("%s: %s(%d) > Out of memory");
    return -1;
  }
  *count = array->count;
  return 0;
}
