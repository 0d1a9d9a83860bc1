// The "ov_resource" interface as a service sees it: decoding the requests
// that proxies send, encoding replies and events. Shared by the thing-service
// simulator and the test suite's fake service.
#ifndef OV_WIRE_HH
#define OV_WIRE_HH

#include <cstdint>
#include <string>
#include <vector>

#include "ov_resource_ids.h"
#include "rpc-port.h"

namespace ovwire {

// Markers, method ids and delegate kinds, as the library spells them.
using namespace ov_resource;

// Name of a method id ("send_response", ...), or "" for an unknown id.
const char* method_name(std::int32_t method);

struct Delegate {
  std::int32_t id = 0;  // kind
  std::int32_t sequence = 0;
  bool one_shot = false;
};

// One decoded request. Fields that the method does not carry keep their defaults.
struct Request {
  std::int32_t method = -1;
  std::int32_t req_id = 0;     // send_response
  bool result = false;         // send_response
  std::string uri;             // send_response, send_notify
  std::string payload;         // send_response, send_notify
  std::string message;         // send_push_msg, send_notification_msg
  Delegate delegate;           // set_request_cb, set_cloud_reg_status_cb
  bool complete = false;       // every field of the method was read
};

// Decodes a request parcel (first int32 2 to 11). False when the parcel does
// not start with a known method id; a known id with short fields gives true
// with complete == false.
bool decode_request(rpc_port_parcel_h parcel, Request* out);

// Replies and events, as new parcels (the caller destroys them).
rpc_port_parcel_h make_bool_reply(bool value);                  // is_update_ready
rpc_port_parcel_h make_int_reply(std::int32_t result);          // every other method
rpc_port_parcel_h make_uris_reply(const std::vector<std::string>& uris, std::int32_t result);
rpc_port_parcel_h make_request_event(const Delegate& d, std::int32_t req_id,
                                     const std::string& uri, std::int32_t req_type,
                                     const std::string& body);
rpc_port_parcel_h make_reg_status_event(const Delegate& d, bool status);

}  // namespace ovwire

#endif  // OV_WIRE_HH
