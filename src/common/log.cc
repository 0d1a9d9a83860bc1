/*
 * Cuts the proxy's log unit from a fixed path: "src/orvane_resource_proxy" yields
 * "orvane_resource_proxy".
 */
#include "common/log.h"

#include <cstring>

namespace orvane {

const char* proxy_unit() {
  static const char kPath[] = "src/orvane_resource_proxy";
  const char* slash = std::strrchr(kPath, '/');
  return slash ? slash + 1 : kPath;
}

}  // namespace orvane
