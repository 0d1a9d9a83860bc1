// Where services live, and which of them a proxy trusts.
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "address.hh"
#include "rpc-port-service.hh"

namespace rpcport {

std::string runtime_dir() {
  const char* dir = std::getenv("RPC_PORT_RUNTIME_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && *xdg != '\0') return std::string(xdg) + "/rpc-port";
  return "/run/rpc-port";
}

bool is_safe_component(const std::string& s) {
  if (s.empty() || s.size() > 64 || s == "." || s == "..") return false;
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// '@' can't occur in either component, so no two (id, port) pairs share a path.
std::string socket_path(const std::string& dir, const std::string& app_id,
                        const std::string& port_name) {
  return dir + "/" + app_id + "@" + port_name + ".sock";
}

bool is_trusted_peer(uid_t peer, uid_t self, const struct stat* dir, const struct stat* parent) {
  if (peer == 0 || peer == self) return true;
  // The directory's owner made it, or could; that is only worth something
  // when nobody else could have made it in their place.
  if (dir == nullptr || parent == nullptr || !S_ISDIR(dir->st_mode) || peer != dir->st_uid) return false;
  bool parent_owner_ok = parent->st_uid == 0 || parent->st_uid == dir->st_uid;
  return parent_owner_ok && (parent->st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

const char* unsafe_service_dir(const struct stat& dir, uid_t self) {
  if (!S_ISDIR(dir.st_mode)) return "it is not a directory";
  if (dir.st_uid != self) return "another user owns it";
  if ((dir.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "group or others may write to it";
  return nullptr;
}

namespace {
std::atomic<long long> g_peer_uid_override{-1};
}

void override_peer_uid_for_testing(const uid_t* uid) {
  g_peer_uid_override = uid == nullptr ? -1 : static_cast<long long>(*uid);
}

namespace detail {

bool make_address(const std::string& path, struct sockaddr_un* addr) {
  *addr = {};
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  path.copy(addr->sun_path, path.size());
  return true;
}

uid_t effective_peer_uid(uid_t seen) {
  long long forced = g_peer_uid_override.load();
  return forced < 0 ? seen : static_cast<uid_t>(forced);
}

bool dir_status(const std::string& dir, struct stat* st, struct stat* parent) {
  std::string::size_type slash = dir.find_last_of('/');
  std::string up = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  return ::lstat(dir.c_str(), st) == 0 && ::stat(up.c_str(), parent) == 0;
}

}  // namespace detail
}  // namespace rpcport
