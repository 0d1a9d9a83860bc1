// The facility's live proxies and ports: a handle the application gives back
// is followed only once it has been found here, so a proxy destroyed on
// another thread (or a port of one) is refused instead of read after free.
#ifndef RPC_PORT_LIVE_HH
#define RPC_PORT_LIVE_HH

#include <atomic>

namespace rpcport::detail {

// Process-wide; each call takes the set's one lock briefly and never waits
// for anything else while it holds it.
// live_add is false when there is no memory for the entry.
bool live_add(const void* handle);
void live_remove(const void* handle);

// Once handle is found live, raises the count refs_of(handle) names, unless
// it has already reached zero (a count at zero never rises again). False when
// the handle is gone. refs_of runs under the set's lock, so it may follow the
// handle.
using RefsOf = std::atomic<int>* (*)(const void* handle);
bool live_hold(const void* handle, RefsOf refs_of);

}  // namespace rpcport::detail

#endif  // RPC_PORT_LIVE_HH
