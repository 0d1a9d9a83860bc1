// The library's version at run time, for applications that check which one
// they were loaded with (the macros of orvane_resource_version.h give the one
// they were built against).
#include "orvane_resource.h"

#define ORVANE_TEXT_OF(x) #x
#define ORVANE_VERSION_TEXT(major, minor, patch) \
  ORVANE_TEXT_OF(major) "." ORVANE_TEXT_OF(minor) "." ORVANE_TEXT_OF(patch)

extern "C" {

ORVANE_API const char* orvane_resource_version(void) {
  return ORVANE_VERSION_TEXT(ORVANE_RESOURCE_VERSION_MAJOR, ORVANE_RESOURCE_VERSION_MINOR,
                             ORVANE_RESOURCE_VERSION_PATCH);
}

}  // extern "C"
