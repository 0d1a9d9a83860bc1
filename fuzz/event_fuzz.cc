// Feeds arbitrary bytes to the proxy as an event parcel from the service, with
// one delegate of each kind registered, and runs each request it delivers
// through the road of a real request: the body parsed into a payload, read and
// printed again.
#include <cJSON.h>
#include <glib.h>
#include <rpc-port.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "orvane_resource.h"
#include "payload/internal.h"
#include "proxy/internal.h"
#include "fuzz_quiet.hh"

namespace {

void on_request(void*, int, const char* uri, int, const char* payload) {
  if (uri) (void)std::strlen(uri);
  orvane_payload_h p = orvane::payload_from_text(payload);
  if (!p) return;
  int value = 0;
  orvane_payload_get_int(p, "value", &value);
  free(orvane::payload_print(p));
  orvane_payload_destroy(p);
}

void on_status(void*, bool) {}

GList** delegates() {
  static GList* list = [] {
    GList* l = nullptr;
    l = g_list_append(l, rpc_port_ov_resource_request_cb_create(on_request, false, nullptr));
    l = g_list_append(l, rpc_port_ov_resource_cloud_reg_status_cb_create(on_status, false, nullptr));
    return l;
  }();
  return &list;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvane::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rpc_port_parcel_h parcel = nullptr;
  if (rpc_port_parcel_create_from_raw(&parcel, data, size) != 0) return 0;
  int marker = -1;
  rpc_port_parcel_read_int32(parcel, &marker);
  if (marker == 1) orvane::proxy::__ov_resource_process_received_event(delegates(), parcel);
  // A reply that carries a string array, as get_uris reads it.
  rpc_port_array_string_h uris = nullptr;
  if (rpc_port_array_string_create(&uris) != 0) abort();
  rpc_port_parcel_read(parcel, &uris->parcelable, uris);
  char** strings = nullptr;
  int count = 0;
  if (rpc_port_array_string_get_array_strings(uris, &strings, &count) == 0 && strings) {
    for (int i = 0; i < count; i++) free(strings[i]);
    free(strings);
  }
  rpc_port_array_string_destroy(uris);
  rpc_port_parcel_destroy(parcel);
  return 0;
}
