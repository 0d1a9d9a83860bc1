// Registering a delegate with the service through a handle's proxy, the same
// way for both kinds. The process-wide slot names the delegate registered last.
#ifndef ORVANE_RESOURCE_REGISTRATION_H
#define ORVANE_RESOURCE_REGISTRATION_H

#include "resource_internal.h"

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
// it) and empties the slot. The service is not told.
template <typename Delegate>
void forget_registered(const DelegateKind<Delegate>& kind, rpc_port_proxy_ov_resource_h proxy) {
  if (*kind.slot) kind.dispose(proxy, *kind.slot);
  *kind.slot = nullptr;
}

// Replaces the slot's delegate with a new one for handle and registers it;
// the proxy's result.
template <typename Delegate>
int register_delegate(const DelegateKind<Delegate>& kind, orvane_resource_h handle) {
  forget_registered(kind, handle->proxy);
  *kind.slot = kind.create(handle);
  return kind.invoke_set(handle->proxy, *kind.slot);
}

// After a refused registration: the proxy holds the new delegate whenever it
// got as far as sending, otherwise it is still ours. Nothing of it survives.
template <typename Delegate>
void drop_refused(const DelegateKind<Delegate>& kind, rpc_port_proxy_ov_resource_h proxy) {
  Delegate fresh = *kind.slot;
  *kind.slot = nullptr;
  if (fresh && kind.dispose(proxy, fresh) != 0) kind.destroy(fresh);
}

}  // namespace orvane

#endif  // ORVANE_RESOURCE_REGISTRATION_H
