// What a thread keeps between frames so that the next ones allocate
// nothing: a few released parcels, and the storage of the last large frame.
// The large storage is kept only while the thread runs a main loop, and
// given back to the system once that loop has gone a moment without a large
// frame, so a burst of large frames maps and faults in its pages once, not
// once per frame.
#ifndef RPC_PORT_SPARES_HH
#define RPC_PORT_SPARES_HH

#include "bytes.hh"

struct rpc_port_parcel_s;

namespace rpcport::detail {

struct Spares;

// The calling thread's: one thread-local look-up, passed down from there.
Spares& spares();

// A parcel with no contents; null without memory.
rpc_port_parcel_s* take_parcel(Spares& spares);
void give_back(Spares& spares, rpc_port_parcel_s* parcel);

// The large storage kept from an earlier frame, cleared; empty when none.
Bytes take_storage(Spares& spares);
// Keeps storage for the next large frame when the thread is inside its main
// context's dispatch (until that loop has been quiet a moment), else frees
// it now.
void keep_storage(Spares& spares, Bytes storage);

}  // namespace rpcport::detail

#endif  // RPC_PORT_SPARES_HH
