// Words for the library's error codes, for applications that print them.
#include "orvane_resource.h"

namespace {

struct ErrorText {
  int code;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {ORVANE_RESOURCE_ERROR_NONE, "no error"},
    {ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "invalid parameter"},
    {ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY, "out of memory"},
    {ORVANE_RESOURCE_ERROR_PERMISSION_DENIED, "permission denied"},
    {ORVANE_RESOURCE_ERROR_NO_DATA, "no data"},
    {ORVANE_RESOURCE_ERROR_OPERATION_FAILED, "operation failed"},
    {ORVANE_RESOURCE_ERROR_SERVICE_UNAVAILABLE, "thing service unavailable"},
    {ORVANE_RESOURCE_ERROR_NOT_SUPPORTED, "not supported (thing service not installed)"},
};

}  // namespace

extern "C" {

ORVANE_API const char* orvane_resource_error_to_string(int error) {
  for (const ErrorText& entry : kErrorTexts)
    if (entry.code == error) return entry.text;
  return "unknown error";
}

}  // extern "C"
