// Delegates: creation with per-kind sequence numbers, release, dispose by
// identity, and their parcel encoding.
#include <atomic>
#include <cstdlib>

#include "common/log.h"
#include "proxy/internal.h"

namespace orvane {
namespace proxy {

namespace {

// Process-wide, never reset; creates may run on any thread.
std::atomic<std::int32_t> g_request_sequence{0};
// Counted apart from requests, so the first delegate of each kind gets sequence 1. A sequence
// identifies a delegate only together with its delegate_id.
std::atomic<std::int32_t> g_cloud_reg_status_sequence{0};

// Builds the part both kinds share. func is the public creator's name, for the log; the callback
// is left for that creator to store, since its type differs by kind.
template <typename Record>
Record* create_delegate(const char* func, std::int32_t kind, std::atomic<std::int32_t>* counter,
                        void (*to)(rpc_port_parcel_h, void*),
                        void (*from)(rpc_port_parcel_h, void*), bool one_shot, void* user_data) {
  // calloc zeroes what is not set below, so the callback is null until the creator stores it.
  auto* d = static_cast<Record*>(calloc(1, sizeof(Record)));
  if (!d) {
    PROXY_ERR_AS(func, "Out of memory");
    return nullptr;
  }
  d->parcelable.to = to;
  d->parcelable.from = from;
  d->delegate_id = kind;
  // fetch_add returns the value before the addition, so the first delegate gets 1 and the second
  // 2. Being atomic, it gives concurrent creates different numbers without a lock.
  d->sequence = counter->fetch_add(1) + 1;
  d->one_shot = one_shot;
  d->user_data = user_data;
  d->refs.store(1);  // the creator's, then the list's
  return d;
}

// Drops the creator's reference and looks in no proxy's list. It suits a delegate that was not
// listed; once listed, that reference is the list's and goes through dispose_delegate or
// delegates_release.
int destroy_delegate(const char* func, ov_resource_delegate_s* delegate) {
  if (!delegate) {
    PROXY_ERR_AS(func, "Invalid parameter");
    return -1;
  }
  lifetime::release(delegate);
  return 0;
}

// Identity is the pointer; the record's fields are not read before it is found.
int dispose_delegate(const char* func, ov_resource_s* proxy, ov_resource_delegate_s* delegate) {
  if (!proxy || !delegate) {
    PROXY_ERR_AS(func, "Invalid handle %p %p", static_cast<void*>(proxy),
                 static_cast<void*>(delegate));
    return -1;
  }
  // Declared before the lock, so on return the lock is dropped first and the hold on the proxy
  // last; proxy->delegates is read and changed while both are in place.
  ProxyRef call = proxy_hold(proxy);
  if (!call.held()) return -1;  // destroyed: its delegates went with it
  std::lock_guard<lifetime::Mutex> lock(delegate_lock());
  // Compares addresses only. A delegate already disposed of, or listed under another proxy, is not
  // found, so its reference is not dropped a second time.
  GList* link = g_list_find(proxy->delegates, delegate);
  if (!link) return -1;
  // Frees the list node, not the record. The returned head must be stored, because the removed
  // node may have been the first.
  proxy->delegates = g_list_delete_link(proxy->delegates, link);
  lifetime::release(delegate);  // the list's
  return 0;
}

// Writes id, sequence and one_shot, in the order read_delegate expects; change both together. The
// callback, user_data and reference count stay in this process.
void write_delegate(const char* func, rpc_port_parcel_h parcel, void* data) {
  auto* d = static_cast<ov_resource_delegate_s*>(data);
  if (!d) {
    PROXY_ERR_AS(func, "Invalid parameter");
    return;
  }
  rpc_port_parcel_write_int32(parcel, d->delegate_id);
  rpc_port_parcel_write_int32(parcel, d->sequence);
  rpc_port_parcel_write_bool(parcel, d->one_shot);
}

// Overwrites the record's id, sequence and one_shot with the parcel's, and leaves its callback and
// user_data alone.
void read_delegate(const char* func, rpc_port_parcel_h parcel, void* data) {
  auto* d = static_cast<ov_resource_delegate_s*>(data);
  if (!d) {
    PROXY_ERR_AS(func, "Invalid parameter");
    return;
  }
  rpc_port_parcel_read_int32(parcel, &d->delegate_id);
  rpc_port_parcel_read_int32(parcel, &d->sequence);
  rpc_port_parcel_read_bool(parcel, &d->one_shot);
}

}  // namespace

// One mutex covers the delegate lists of all proxies and the was_listed flags. It is created on
// first use and never deleted, so threads still running at process exit can go on locking it.
lifetime::Mutex& delegate_lock() {
  static auto* mu = new lifetime::Mutex();
  return *mu;
}

// Takes no reference of its own: the one from creation passes to the list. The delegate goes last,
// and the head is stored again because appending to an empty list creates it.
void list_delegate(ov_resource_s* proxy, ov_resource_delegate_s* delegate) {
  std::lock_guard<lifetime::Mutex> lock(delegate_lock());
  proxy->delegates = g_list_append(proxy->delegates, delegate);
  delegate->was_listed = true;
}

// Tells whether the delegate was ever listed, not whether it is now: dispose_delegate does not
// clear the flag. The record is read, so the caller needs it to be alive.
bool delegate_was_listed(ov_resource_delegate_s* delegate) {
  std::lock_guard<lifetime::Mutex> lock(delegate_lock());
  return delegate->was_listed;
}

// Empties the list under the lock but releases the delegates after it, so no release runs with the
// lock held. A dispose that comes later finds an empty list and returns -1 instead of releasing
// again.
void delegates_release(GList** delegates) {
  GList* list;
  {
    std::lock_guard<lifetime::Mutex> lock(delegate_lock());
    list = *delegates;
    *delegates = nullptr;
  }
  // release may free the record but not the node, so l->next can still be read; g_list_free then
  // frees the nodes alone.
  for (GList* l = list; l; l = l->next) lifetime::release(static_cast<ov_resource_delegate_s*>(l->data));
  g_list_free(list);
}

// The parcelable's function pointers have no room for a name, so each kind gets its own thin
// wrapper, and __func__ tells the log which kind failed.
void __ov_resource_request_cb_to(rpc_port_parcel_h parcel, void* data) {
  write_delegate(__func__, parcel, data);
}
void __ov_resource_request_cb_from(rpc_port_parcel_h parcel, void* data) {
  read_delegate(__func__, parcel, data);
}
void __ov_resource_cloud_reg_status_cb_to(rpc_port_parcel_h parcel, void* data) {
  write_delegate(__func__, parcel, data);
}
void __ov_resource_cloud_reg_status_cb_from(rpc_port_parcel_h parcel, void* data) {
  read_delegate(__func__, parcel, data);
}

}  // namespace proxy
}  // namespace orvane

using namespace orvane::proxy;

// Pairs with the calloc in create_delegate. user_data is not freed and remains the business of
// whoever passed it in.
void live_free(ov_resource_delegate_s* delegate) { free(delegate); }

// Returns null when memory runs out. Otherwise the caller holds the single reference, until it
// destroys the delegate or the delegate is listed.
rpc_port_ov_resource_request_cb_h rpc_port_ov_resource_request_cb_create(
    rpc_port_ov_resource_request_cb_fn callback, bool one_shot, void* user_data) {
  auto* d = create_delegate<ov_resource_request_cb_s>(
      __func__, kRequestDelegate, &g_request_sequence, __ov_resource_request_cb_to,
      __ov_resource_request_cb_from, one_shot, user_data);
  // Stored only after the shared part is built, so it must be set before the delegate is handed to
  // anyone who may call it.
  if (d) d->callback.request = callback;
  return d;
}

rpc_port_ov_resource_cloud_reg_status_cb_h rpc_port_ov_resource_cloud_reg_status_cb_create(
    rpc_port_ov_resource_cloud_reg_status_cb_fn callback, bool one_shot, void* user_data) {
  auto* d = create_delegate<ov_resource_cloud_reg_status_cb_s>(
      __func__, kCloudRegStatusDelegate, &g_cloud_reg_status_sequence,
      __ov_resource_cloud_reg_status_cb_to, __ov_resource_cloud_reg_status_cb_from, one_shot,
      user_data);
  if (d) d->callback.cloud_reg_status = callback;
  return d;
}

int rpc_port_proxy_ov_resource_request_cb_destroy(rpc_port_ov_resource_request_cb_h delegate) {
  return destroy_delegate(__func__, delegate);
}

int rpc_port_proxy_ov_resource_cloud_reg_status_cb_destroy(
    rpc_port_ov_resource_cloud_reg_status_cb_h delegate) {
  return destroy_delegate(__func__, delegate);
}

// Returns 0 once the delegate is off the proxy's list, and -1 for a null handle, a destroyed proxy
// or a delegate that is not listed there.
int rpc_port_proxy_ov_resource_request_cb_dispose(rpc_port_proxy_ov_resource_h proxy,
                                                  rpc_port_ov_resource_request_cb_h delegate) {
  return dispose_delegate(__func__, proxy, delegate);
}

int rpc_port_proxy_ov_resource_cloud_reg_status_cb_dispose(
    rpc_port_proxy_ov_resource_h proxy, rpc_port_ov_resource_cloud_reg_status_cb_h delegate) {
  return dispose_delegate(__func__, proxy, delegate);
}
