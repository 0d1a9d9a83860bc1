// Writes a few well-formed parcels (events, replies, requests) as seed
// inputs into the folder named on the command line; with --connect, whole
// service answers to a connecting proxy instead (see connect_fuzz.cc).
#include <rpc-port-service.hh>
#include <rpc-port.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void save_bytes(const std::string& dir, const char* name, const void* data, size_t size) {
  std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (f) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

Bytes raw_of(rpc_port_parcel_h p) {
  const void* raw = nullptr;
  size_t size = 0;
  rpc_port_parcel_get_raw(p, &raw, &size);
  const auto* first = static_cast<const std::uint8_t*>(raw);
  Bytes bytes(first, first + size);
  rpc_port_parcel_destroy(p);
  return bytes;
}

void save(const std::string& dir, const char* name, rpc_port_parcel_h p) {
  Bytes bytes = raw_of(p);
  save_bytes(dir, name, bytes.data(), bytes.size());
}

void append_u32le(Bytes* out, std::uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A frame as the sockets carry it: the body's length and the number of the
// call it answers (0 for the verdict and events), then the body.
void append_frame(Bytes* out, const Bytes& body, std::uint32_t call) {
  static_assert(rpcport::kFrameHeaderBytes == 8, "the seeds write length and call number");
  append_u32le(out, static_cast<std::uint32_t>(body.size()));
  append_u32le(out, call);
  out->insert(out->end(), body.begin(), body.end());
}

rpc_port_parcel_h reply() {
  rpc_port_parcel_h p = nullptr;
  rpc_port_parcel_create(&p);
  rpc_port_parcel_write_int32(p, 0);
  return p;
}

rpc_port_parcel_h event(int id, int seq) {
  rpc_port_parcel_h p = nullptr;
  rpc_port_parcel_create(&p);
  rpc_port_parcel_write_int32(p, 1);
  rpc_port_parcel_write_int32(p, id);
  rpc_port_parcel_write_int32(p, seq);
  rpc_port_parcel_write_bool(p, false);
  return p;
}

// One input of connect_fuzz: a split byte, the main port's bytes (verdict,
// then the replies to the two questions), the callback port's bytes.
void save_connect(const std::string& dir, const char* name, std::uint8_t verdict, bool events) {
  Bytes main_part;
  append_frame(&main_part, Bytes{verdict}, 0);
  rpc_port_parcel_h p = reply();
  rpc_port_parcel_write_bool(p, false);
  append_frame(&main_part, raw_of(p), 1);
  p = reply();
  rpc_port_parcel_write_array_count(p, 1);
  rpc_port_parcel_write_string(p, "/light/1");
  rpc_port_parcel_write_int32(p, 0);
  append_frame(&main_part, raw_of(p), 2);
  Bytes callback_part;
  if (events) {
    p = event(2, 1);
    rpc_port_parcel_write_bool(p, true);
    append_frame(&callback_part, raw_of(p), 0);
  }
  size_t size = 1 + main_part.size() + callback_part.size();
  // The smallest split byte that gives the main port all of its part.
  Bytes input{static_cast<std::uint8_t>((main_part.size() * 255 + size - 2) / (size - 1))};
  input.insert(input.end(), main_part.begin(), main_part.end());
  input.insert(input.end(), callback_part.begin(), callback_part.end());
  save_bytes(dir, name, input.data(), input.size());
}

int connect_seeds(const std::string& dir) {
  save_connect(dir, "accepted", 1, false);
  save_connect(dir, "accepted_with_event", 1, true);
  save_connect(dir, "rejected", 0, false);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--connect") == 0) return connect_seeds(argv[2]);
  if (argc != 2) return 2;
  std::string dir = argv[1];
  rpc_port_parcel_h p = event(1, 1);
  rpc_port_parcel_write_int32(p, 7);
  rpc_port_parcel_write_string(p, "/light/1");
  rpc_port_parcel_write_int32(p, 1);
  rpc_port_parcel_write_string(p, "{\"value\": 3, \"links\": {\"/a\": {}}}");
  save(dir, "request_event", p);
  p = event(2, 1);
  rpc_port_parcel_write_bool(p, true);
  save(dir, "status_event", p);
  rpc_port_parcel_create(&p);
  rpc_port_parcel_write_int32(p, 0);
  rpc_port_parcel_write_array_count(p, 2);
  rpc_port_parcel_write_string(p, "/a");
  rpc_port_parcel_write_string(p, "");
  rpc_port_parcel_write_int32(p, 0);
  save(dir, "uris_reply", p);
  rpc_port_parcel_create(&p);
  rpc_port_parcel_write_int32(p, 3);
  rpc_port_parcel_write_int32(p, 7);
  rpc_port_parcel_write_bool(p, true);
  rpc_port_parcel_write_string(p, "/light/1");
  rpc_port_parcel_write_string(p, "{\"on\": true}");
  save(dir, "response_request", p);
  rpc_port_parcel_create(&p);
  rpc_port_parcel_write_int32(p, 8);
  rpc_port_parcel_write_int32(p, 1);
  rpc_port_parcel_write_int32(p, 1);
  rpc_port_parcel_write_bool(p, false);
  save(dir, "set_request_cb_request", p);
  return 0;
}
