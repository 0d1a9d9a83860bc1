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
// The runtime directory itself (not followed when it is a link) and the
// directory that holds it; false when either cannot be read.
bool dir_status(const std::string& dir, struct stat* st, struct stat* parent);

}  // namespace rpcport::detail

#endif  // RPC_PORT_ADDRESS_HH
