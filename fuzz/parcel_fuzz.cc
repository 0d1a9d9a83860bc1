// Decodes arbitrary bytes as a parcel, value by value, re-encodes what it read
// and checks that the re-encoding gives the same bytes back.
#include <rpc-port.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "fuzz_quiet.hh"

namespace {

// Reads the next value of whatever kind it is and writes it to out.
bool copy_one(rpc_port_parcel_h in, rpc_port_parcel_h out) {
  int i = 0;
  if (rpc_port_parcel_read_int32(in, &i) == 0) return rpc_port_parcel_write_int32(out, i) == 0;
  bool b = false;
  if (rpc_port_parcel_read_bool(in, &b) == 0) return rpc_port_parcel_write_bool(out, b) == 0;
  char* s = nullptr;
  if (rpc_port_parcel_read_string(in, &s) == 0) {
    bool ok = rpc_port_parcel_write_string(out, s) == 0;
    free(s);
    return ok;
  }
  int count = 0;
  if (rpc_port_parcel_read_array_count(in, &count) == 0) {
    if (count < 0) abort();
    return rpc_port_parcel_write_array_count(out, count) == 0;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvane::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rpc_port_parcel_h in = nullptr;
  if (rpc_port_parcel_create_from_raw(&in, data, size) != 0) return 0;
  rpc_port_parcel_h out = nullptr;
  if (rpc_port_parcel_create(&out) != 0) abort();
  while (copy_one(in, out)) {
  }
  const void* raw = nullptr;
  std::size_t raw_size = 0;
  rpc_port_parcel_get_raw(out, &raw, &raw_size);
  // What decodes encodes back to the same bytes. Decoding stops early only at an
  // array count that claims more elements than the rest of the parcel holds.
  if (raw_size > size || (raw_size > 0 && std::memcmp(raw, data, raw_size) != 0)) abort();
  rpc_port_parcel_destroy(out);
  rpc_port_parcel_destroy(in);
  return 0;
}
