// Incoming events on the callback port: the received handler, its
// dispatching step and the invokers of the two delegate kinds.
#include <cstdlib>
#include <memory>

#include "common/heap_release.h"
#include "common/log.h"
#include "common/owned.h"
#include "proxy/internal.h"

namespace orvane {
namespace proxy {

namespace {

UniqueText read_string(rpc_port_parcel_h parcel) {
  char* s = nullptr;
  rpc_port_parcel_read_string(parcel, &s);
  return UniqueText(s);
}

// The first delegate listed with that identity, held for its invoker; under
// the delegate lock, which no callback runs with.
ov_resource_delegate_s* take_delegate(GList** delegates, std::int32_t sequence, std::int32_t id) {
  std::lock_guard<lifetime::Mutex> lock(delegate_lock());
  for (GList* l = *delegates; l; l = l->next) {
    auto* d = static_cast<ov_resource_delegate_s*>(l->data);
    if (d->sequence == sequence && d->delegate_id == id) {
      lifetime::hold(d);
      return d;
    }
  }
  return nullptr;
}

// Calls the delegate through call, then removes it if it is one-shot and
// still listed (the callback may have disposed it or destroyed its proxy).
// The invoker's reference keeps the record through all of that; the list
// stays readable because the proxy record outlives the dispatch.
template <typename Call>
void call_delegate(GList** delegates, ov_resource_delegate_s* d, Call call) {
  call(d);
  if (d->one_shot) {
    std::lock_guard<lifetime::Mutex> lock(delegate_lock());
    GList* link = g_list_find(*delegates, d);
    if (link) {
      *delegates = g_list_delete_link(*delegates, link);
      lifetime::release(d);  // the list's
    }
  }
  lifetime::release(d);  // the invoker's
}

void __ov_resource_dispatch_request_cb(GList** delegates, rpc_port_parcel_h parcel,
                                       std::int32_t sequence, std::int32_t id) {
  std::int32_t req_id = 0;
  std::int32_t req_type = 0;
  rpc_port_parcel_read_int32(parcel, &req_id);
  UniqueText uri = read_string(parcel);
  rpc_port_parcel_read_int32(parcel, &req_type);
  UniqueText payload = read_string(parcel);
  ov_resource_delegate_s* d = take_delegate(delegates, sequence, id);
  if (!d) return;
  call_delegate(delegates, d, [&](ov_resource_delegate_s* self) {
    if (self->callback.request)
      self->callback.request(self->user_data, req_id, uri.get(), req_type, payload.get());
  });
  release_text(&payload);
}

void __ov_resource_dispatch_cloud_reg_status_cb(GList** delegates, rpc_port_parcel_h parcel,
                                                std::int32_t sequence, std::int32_t id) {
  bool status = false;
  rpc_port_parcel_read_bool(parcel, &status);
  ov_resource_delegate_s* d = take_delegate(delegates, sequence, id);
  if (!d) return;
  call_delegate(delegates, d, [&](ov_resource_delegate_s* self) {
    if (self->callback.cloud_reg_status) self->callback.cloud_reg_status(self->user_data, status);
  });
}

using Invoker = void (*)(GList**, rpc_port_parcel_h, std::int32_t, std::int32_t);

// Indexed by delegate id.
constexpr Invoker kInvokers[] = {
    nullptr,
    __ov_resource_dispatch_request_cb,
    __ov_resource_dispatch_cloud_reg_status_cb,
};

}  // namespace

void __ov_resource_process_received_event(GList** delegates, rpc_port_parcel_h parcel) {
  std::int32_t id = 0;
  std::int32_t sequence = 0;
  bool one_shot = false;  // carried on the wire; the delegate's own flag decides
  rpc_port_parcel_read_int32(parcel, &id);
  rpc_port_parcel_read_int32(parcel, &sequence);
  rpc_port_parcel_read_bool(parcel, &one_shot);
  // Unsigned after subtracting 1: 0 and negative ids fall outside too.
  if (static_cast<std::uint32_t>(id) - 1u < 2u) {
    Invoker invoker = kInvokers[id];
    if (invoker) invoker(delegates, parcel, sequence, id);
  } else {
    PROXY_WARN("Unknown id(%d)", id);
  }
}

// The facility keeps endpoint and port name alive until this returns, also
// when a callback destroyed the proxy meanwhile.
void __ov_resource_on_received(const char* endpoint, const char* port_name, void* data) {
  auto* proxy = static_cast<ov_resource_s*>(data);
  // Alive while the facility runs this handler; held through a destroy from
  // inside a callback, and lent to the calls the callback makes. A proxy
  // being destroyed calls nobody back.
  ProxyHold hold(proxy);
  if (proxy->closed.load()) return;
  rpc_port_parcel_h raw = nullptr;
  rpc_port_parcel_create_from_port(&raw, proxy->callback_port.load());
  UniqueParcel parcel(raw);
  std::int32_t marker = -1;
  if (parcel) rpc_port_parcel_read_int32(parcel.get(), &marker);
  if (!parcel || marker != kEventMarker) {
    PROXY_ERR("Invalid protocol");
    return;
  }
  __ov_resource_process_received_event(&proxy->delegates, parcel.get());
  parcel.reset();
  PROXY_INFO("[__RPC_PORT__] endpoint(%s), port_name(%s)", nz(endpoint), nz(port_name));
}

}  // namespace proxy
}  // namespace orvane
