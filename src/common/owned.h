// Owning pointers for what the library gets from C interfaces: malloc'ed
// text (printed JSON, strings read from parcels), cJSON trees and parcels.
#ifndef ORVANE_OWNED_H
#define ORVANE_OWNED_H

#include <cJSON.h>
#include <rpc-port.h>

#include <cstdlib>
#include <memory>

namespace orvane {

struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};
using UniqueText = std::unique_ptr<char, FreeDeleter>;

// Only for trees that hang nowhere: cJSON_Delete also walks `next`.
struct JsonDeleter {
  void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using UniqueJson = std::unique_ptr<cJSON, JsonDeleter>;

struct ParcelDeleter {
  void operator()(rpc_port_parcel_s* parcel) const { rpc_port_parcel_destroy(parcel); }
};
using UniqueParcel = std::unique_ptr<rpc_port_parcel_s, ParcelDeleter>;

}  // namespace orvane

#endif  // ORVANE_OWNED_H
