// Decodes arbitrary bytes as a request from an application, the way the
// thing-service simulator and the test suite's fake service read them, and
// answers it as they would.
#include <rpc-port.h>

#include <cstdint>
#include <cstdlib>

#include "ov_wire.hh"
#include "fuzz_quiet.hh"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvane::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rpc_port_parcel_h parcel = nullptr;
  if (rpc_port_parcel_create_from_raw(&parcel, data, size) != 0) return 0;
  ovwire::Request request;
  if (ovwire::decode_request(parcel, &request)) {
    // Only requests of a known method decode.
    if (ovwire::method_name(request.method)[0] == '\0') abort();
    rpc_port_parcel_h reply = request.method == ovwire::kGetUris
                                  ? ovwire::make_uris_reply({request.uri, request.payload}, 0)
                                  : ovwire::make_int_reply(request.req_id);
    rpc_port_parcel_destroy(reply);
    if (request.complete && request.method == ovwire::kSetRequestCb) {
      rpc_port_parcel_h event =
          ovwire::make_request_event(request.delegate, 1, request.uri, 0, request.message);
      rpc_port_parcel_destroy(event);
    }
  }
  rpc_port_parcel_destroy(parcel);
  return 0;
}
