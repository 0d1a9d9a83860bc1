// Socket addresses and peer checks, shared by both sides.
#ifndef RPC_PORT_ADDRESS_HH
#define RPC_PORT_ADDRESS_HH

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>

#include <string>

namespace rpcport::detail {

// False when path does not fit a Unix socket address.
bool make_address(const std::string& path, struct sockaddr_un* addr);
// The peer uid to judge: the one the kernel reported, unless a test forces one.
uid_t effective_peer_uid(uid_t seen);
// Whose folders a path may pass through: root's and self's anywhere, other's
// wherever nobody else could have put them.
struct PathOwners {
  uid_t self;
  uid_t other;
};

// Why the path down to dir is not safe for owners, or "" when it is: every
// directory from / down is owned by one of them and writable by nobody else,
// except a shared (sticky) folder whose entries below belong to root or self;
// a link counts as the directory it names, its folder being safe. dir itself
// is not followed when it is a link: its status goes to *last for the caller
// to judge.
std::string path_fault(const std::string& dir, const PathOwners& owners, struct stat* last);

}  // namespace rpcport::detail

#endif  // RPC_PORT_ADDRESS_HH
