// GDBus peer connections and the bench's interface.
#include "gdbus_peer.hh"

#include <cstdio>
#include <cstdlib>

namespace bench {

// Describes the bench's D-Bus interface and turns one end of a socket pair into an authenticated
// GDBus connection, with no bus daemon between. The XML is parsed on the first call and the node
// is kept for the life of the process, so the returned pointer stays valid.
GDBusInterfaceInfo* bench_interface() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.orvane.Bench'>"
      "<method name='SendResponse'><arg type='i' direction='in'/><arg type='b' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='i' direction='out'/></method>"
      "<signal name='Request'><arg type='i'/><arg type='i'/><arg type='i'/><arg type='b'/>"
      "<arg type='i'/><arg type='s'/><arg type='i'/><arg type='s'/></signal>"
      "</interface></node>",
      nullptr);
  return node->interfaces[0];
}

GDBusConnection* peer_connection(int fd, bool server) {
  GError* error = nullptr;
  GSocket* socket = g_socket_new_from_fd(fd, &error);
  if (!socket) {
    std::fprintf(stderr, "bench: socket: %s\n", error->message);
    std::exit(1);
  }
  GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
  gchar* guid = server ? g_dbus_generate_guid() : nullptr;
  // GDBus requires a GUID from the authenticating server, and the client passes none. The
  // constructor returns only after the handshake, so both sides must run at the same time.
  auto flags = server ? G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER
                      : G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT;
  GDBusConnection* conn =
      g_dbus_connection_new_sync(G_IO_STREAM(stream), guid, flags, nullptr, nullptr, &error);
  if (!conn) {
    std::fprintf(stderr, "bench: GDBus peer: %s\n", error->message);
    std::exit(1);
  }
  g_free(guid);
  g_object_unref(stream);
  g_object_unref(socket);
  return conn;
}

}  // namespace bench
