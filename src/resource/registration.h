// Registering a delegate with the service through a handle's proxy, the same
// way for both kinds. The process-wide slot names the delegate registered last.
#ifndef ORVANE_RESOURCE_REGISTRATION_H
#define ORVANE_RESOURCE_REGISTRATION_H

#include "proxy/internal.h"
#include "resource/internal.h"

namespace orvane {

template <typename Delegate>
struct DelegateKind {
  Delegate* slot;
  Delegate (*create)(orvane_resource_h handle);
  int (*invoke_set)(rpc_port_proxy_ov_resource_h proxy, Delegate delegate);
  int (*dispose)(rpc_port_proxy_ov_resource_h proxy, Delegate delegate);
  int (*destroy)(Delegate delegate);
};

// Takes the slot's delegate out of the proxy's list (when this proxy holds
// it) and empties the slot. The service is not told. Under the handles lock.
template <typename Delegate>
void forget_registered_locked(const DelegateKind<Delegate>& kind,
                              rpc_port_proxy_ov_resource_h proxy) {
  if (*kind.slot) kind.dispose(proxy, *kind.slot);
  *kind.slot = nullptr;
}

// After a refused registration: the proxy holds the new delegate whenever it
// got as far as sending (and may have let it go since, with a destroy, or
// another registration may have disposed it), otherwise it is still ours.
// Nothing of it survives. The caller's extra reference keeps it readable.
template <typename Delegate>
void drop_refused(const DelegateKind<Delegate>& kind, rpc_port_proxy_ov_resource_h proxy,
                  Delegate fresh) {
  {
    std::lock_guard<lifetime::Mutex> lock(handles_lock());
    if (*kind.slot == fresh) *kind.slot = nullptr;
  }
  if (fresh && kind.dispose(proxy, fresh) != 0 && !proxy::delegate_was_listed(fresh))
    kind.destroy(fresh);
}

// Replaces the slot's delegate with a new one for handle and registers it
// through the call's proxy; the proxy's result. A refused delegate is
// dropped before this returns.
template <typename Delegate>
int register_delegate(const DelegateKind<Delegate>& kind, orvane_resource_h handle,
                      rpc_port_proxy_ov_resource_h proxy) {
  Delegate fresh;
  {
    std::lock_guard<lifetime::Mutex> lock(handles_lock());
    forget_registered_locked(kind, proxy);
    fresh = kind.create(handle);
    *kind.slot = fresh;
    if (fresh) lifetime::hold(fresh);  // ours across the call
  }
  int ret = kind.invoke_set(proxy, fresh);
  if (ret != 0) drop_refused(kind, proxy, fresh);
  if (fresh) lifetime::release(fresh);
  return ret;
}

}  // namespace orvane

#endif  // ORVANE_RESOURCE_REGISTRATION_H
