#include "messages.hh"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "rpc-port-service.hh"
#include "unix_socket.hh"

namespace thingsim {
namespace {

constexpr char kElsewhere[] = "give --runtime-dir (or set RPC_PORT_RUNTIME_DIR to) a folder of your own";

// Refused in the directory: it cannot be made or written, or others could
// write to it or to a folder above it.
std::string denied(const std::string& dir, const std::string& path) {
  const std::string head = "cannot listen as " + path + ": permission denied, ";
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return head + "this user may not make " + dir + "; " + kElsewhere;
  const std::string why = rpcport::unsafe_service_path(dir, ::geteuid());
  if (!why.empty()) return "cannot listen in " + dir + ": " + why + "; " + kElsewhere + ", which only you may write";
  return head + "this user may not write in " + dir + "; " + kElsewhere;
}

// The name is taken: by a simulator (its control socket answers), by
// another service, or by a file that is no socket.
std::string taken(const std::string& dir, const std::string& app_id, const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "cannot listen as " + path + ": the socket could not be made";
  if (!S_ISSOCK(st.st_mode))
    return "cannot listen as " + path + ": a file that is not a socket is in the way; remove it, or give another --runtime-dir";
  const std::string control = control_socket_path(dir, app_id);
  if (connect_unix(control))
    return "another simulator is already running as " + path + " (it answers on " + control +
           "); stop it first, or give this one another --runtime-dir or --app-id";
  return "cannot listen as " + path + ": another program already serves " + app_id +
         " there; stop it, or give another --runtime-dir or --app-id";
}

}  // namespace

std::string listen_failure(const std::string& dir, const std::string& app_id, int rc) {
  const std::string path = rpcport::socket_path(dir, app_id, "ov_resource");
  switch (rc) {
    case RPC_PORT_ERROR_PERMISSION_DENIED: return denied(dir, path);
    case RPC_PORT_ERROR_IO_ERROR: return taken(dir, app_id, path);
    case RPC_PORT_ERROR_OUT_OF_MEMORY: return "cannot listen as " + path + ": out of memory";
    case RPC_PORT_ERROR_INVALID_PARAMETER:  // the id was checked before: the path is too long
      return "cannot listen as " + path + ": the path is " + std::to_string(path.size()) +
             " bytes, more than a socket address holds (" + std::to_string(sizeof(sockaddr_un::sun_path) - 1) +
             "); give --runtime-dir a shorter folder";
    default: return "cannot listen as " + path + ": the facility failed (code " + std::to_string(rc) + ")";
  }
}

std::string none_registered(std::size_t connected, const char* callback) {
  if (connected == 0) return "no application is connected";
  if (connected == 1) return std::string("the one connected application has not registered ") + callback;
  return "none of the " + std::to_string(connected) + " connected applications has registered " + callback;
}

}  // namespace thingsim
