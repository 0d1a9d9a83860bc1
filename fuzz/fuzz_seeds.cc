// Writes a few well-formed parcels (events, replies, requests) as seed
// inputs into the folder named on the command line.
#include <rpc-port.h>

#include <cstdio>
#include <string>

namespace {

void save(const std::string& dir, const char* name, rpc_port_parcel_h p) {
  const void* raw = nullptr;
  size_t size = 0;
  rpc_port_parcel_get_raw(p, &raw, &size);
  std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (f) {
    std::fwrite(raw, 1, size, f);
    std::fclose(f);
  }
  rpc_port_parcel_destroy(p);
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

}  // namespace

int main(int argc, char** argv) {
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
