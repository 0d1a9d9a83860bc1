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

bool is_trusted_peer(uid_t peer, uid_t self, const std::string& dir, std::string* why) {
  // The kernel vouches for these whatever the path.
  if (peer == 0 || peer == self) return true;
  // The directory's owner made it, or could; that is only worth something
  // when nobody else could have made it, or any folder above it, in their place.
  struct stat st;
  std::string fault = detail::path_fault(dir, {self, peer}, &st);
  if (fault.empty() && !S_ISDIR(st.st_mode)) fault = dir + " is not a directory";
  if (fault.empty() && st.st_uid != peer)
    fault = dir + " is owned by uid " + std::to_string(static_cast<unsigned>(st.st_uid));
  if (why != nullptr) *why = fault;
  return fault.empty();
}

std::string unsafe_service_path(const std::string& dir, uid_t self) {
  struct stat st;
  std::string fault = detail::path_fault(dir, {self, self}, &st);
  if (!fault.empty()) return fault;
  const char* why = unsafe_service_dir(st, self);
  return why == nullptr ? "" : why;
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

}  // namespace detail
}  // namespace rpcport
