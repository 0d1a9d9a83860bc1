/*
 * Translates between rpc-port parcels and plain structs, keeping no state between calls. Requests
 * come in through decode_request, which reads the method id and then the fields that id calls for.
 * Replies and events are built the other way, each starting with a marker int32 that new_parcel
 * writes before anything else. Parcels are read sequentially, so the order of reads and writes
 * here is the wire format.
 */
#include "ov_wire.hh"

#include <cstdlib>

namespace ovwire {

namespace {

// Each reader returns false when the parcel has no such value left; the
// target keeps its default then.
bool read_int(rpc_port_parcel_h p, std::int32_t* v) {
  int x = 0;
  if (rpc_port_parcel_read_int32(p, &x) != 0) return false;
  *v = x;
  return true;
}

bool read_bool(rpc_port_parcel_h p, bool* v) { return rpc_port_parcel_read_bool(p, v) == 0; }

bool read_string(rpc_port_parcel_h p, std::string* v) {
  char* s = nullptr;
  if (rpc_port_parcel_read_string(p, &s) != 0 || !s) return false;
  *v = s;
  // The parcel hands out a heap copy that the caller owns, so it is freed once v has its own.
  free(s);
  return true;
}

bool read_delegate(rpc_port_parcel_h p, Delegate* d) {
  // Stops at the first failed read: a parcel that ends after the id leaves sequence and one_shot
  // at their defaults.
  return read_int(p, &d->id) && read_int(p, &d->sequence) && read_bool(p, &d->one_shot);
}

bool read_fields(rpc_port_parcel_h p, Request* r) {
  switch (r->method) {
    case kSendResponse:
      return read_int(p, &r->req_id) && read_bool(p, &r->result) && read_string(p, &r->uri) &&
             read_string(p, &r->payload);
    case kSendNotify:
      return read_string(p, &r->uri) && read_string(p, &r->payload);
    case kSendPushMsg:
    case kSendNotificationMsg:
      return read_string(p, &r->message);
    case kSetRequestCb:
    case kSetCloudRegStatusCb:
      return read_delegate(p, &r->delegate);
    default:  // no fields
      return true;
  }
}

rpc_port_parcel_h new_parcel(std::int32_t marker) {
  rpc_port_parcel_h p = nullptr;
  if (rpc_port_parcel_create(&p) != 0) return nullptr;
  rpc_port_parcel_write_int32(p, marker);
  return p;
}

// Writes the delegate in the order read_delegate takes it; the event's own arguments must follow.
rpc_port_parcel_h new_event(const Delegate& d) {
  rpc_port_parcel_h p = new_parcel(kEvent);
  if (!p) return nullptr;
  rpc_port_parcel_write_int32(p, d.id);
  rpc_port_parcel_write_int32(p, d.sequence);
  rpc_port_parcel_write_bool(p, d.one_shot);
  return p;
}

}  // namespace

const char* method_name(std::int32_t method) { return ov_resource::method_name(method); }

bool decode_request(rpc_port_parcel_h parcel, Request* out) {
  Request r;
  if (!parcel || !read_int(parcel, &r.method) || r.method < kFirstMethod ||
      r.method > kLastMethod)
    return false;
  // Short fields don't fail the decoding: a kSendResponse holding only req_id 5 gives req_id 5,
  // complete false and a true return. An id out of range has already returned, leaving *out
  // untouched.
  r.complete = read_fields(parcel, &r);
  *out = r;
  return true;
}

rpc_port_parcel_h make_bool_reply(bool value) {
  rpc_port_parcel_h p = new_parcel(kReply);
  if (p) rpc_port_parcel_write_bool(p, value);
  return p;
}

rpc_port_parcel_h make_int_reply(std::int32_t result) {
  rpc_port_parcel_h p = new_parcel(kReply);
  if (p) rpc_port_parcel_write_int32(p, result);
  return p;
}

rpc_port_parcel_h make_uris_reply(const std::vector<std::string>& uris, std::int32_t result) {
  rpc_port_parcel_h p = new_parcel(kReply);
  if (!p) return nullptr;
  // The count goes ahead of the strings: two uris with result 0 give kReply, 2, both strings, 0.
  rpc_port_parcel_write_array_count(p, static_cast<int>(uris.size()));
  for (const auto& u : uris) rpc_port_parcel_write_string(p, u.c_str());
  rpc_port_parcel_write_int32(p, result);
  return p;
}

rpc_port_parcel_h make_request_event(const Delegate& d, std::int32_t req_id, const std::string& uri,
                                     std::int32_t req_type, const std::string& body) {
  rpc_port_parcel_h p = new_event(d);
  if (!p) return nullptr;
  rpc_port_parcel_write_int32(p, req_id);
  rpc_port_parcel_write_string(p, uri.c_str());
  rpc_port_parcel_write_int32(p, req_type);
  rpc_port_parcel_write_string(p, body.c_str());
  return p;
}

rpc_port_parcel_h make_reg_status_event(const Delegate& d, bool status) {
  rpc_port_parcel_h p = new_event(d);
  if (p) rpc_port_parcel_write_bool(p, status);
  return p;
}

}  // namespace ovwire
