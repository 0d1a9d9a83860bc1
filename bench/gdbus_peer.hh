// The request exchange over GDBus peer to peer: the service emits a signal,
// the application answers with a method call.
#ifndef ORVANE_BENCH_GDBUS_PEER_HH
#define ORVANE_BENCH_GDBUS_PEER_HH

#include <gio/gio.h>

namespace bench {

constexpr const char* kBusPath = "/org/orvane/Bench";
constexpr const char* kBusInterface = "org.orvane.Bench";

// The interface: signal Request(iiibisis), method SendResponse(ibss) -> (i).
GDBusInterfaceInfo* bench_interface();

// A peer connection over the socket fd (taken); server or client side.
GDBusConnection* peer_connection(int fd, bool server);

}  // namespace bench

#endif
