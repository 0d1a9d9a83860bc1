// One buffer with descriptors attached (SCM_RIGHTS), as sendmsg and recvmsg
// take it: the message's set-up written once, for the proxy's handshake,
// the service's reading of it and the tests' hand-written peers.
#ifndef RPC_PORT_FD_MESSAGE_HH
#define RPC_PORT_FD_MESSAGE_HH

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "unique_fd.hh"

namespace rpcport::detail {

// With room for up to Max descriptors.
template <std::size_t Max>
class FdMessage {
 public:
  FdMessage(void* data, std::size_t size) : iov_{data, size} {
    msg_.msg_iov = &iov_;
    msg_.msg_iovlen = 1;
    msg_.msg_control = control_;
    msg_.msg_controllen = sizeof control_;
  }
  FdMessage(const FdMessage&) = delete;
  FdMessage& operator=(const FdMessage&) = delete;

  // To send: n descriptors (at most Max) go with the bytes; none at all
  // when n is 0.
  void attach(const int* fds, std::size_t n) {
    if (n == 0 || n > Max) {
      msg_.msg_control = nullptr;
      msg_.msg_controllen = 0;
      return;
    }
    struct cmsghdr* c = CMSG_FIRSTHDR(&msg_);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(n * sizeof(int));
    std::memcpy(CMSG_DATA(c), fds, n * sizeof(int));
    msg_.msg_controllen = CMSG_SPACE(n * sizeof(int));
  }

  // After a recvmsg that read bytes: the descriptors that came with them,
  // now the caller's.
  std::vector<UniqueFd> take_fds() {
    std::vector<UniqueFd> fds;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg_); c != nullptr; c = CMSG_NXTHDR(&msg_, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        fds.emplace_back(fd);
      }
    }
    return fds;
  }
  // More descriptors came than there was room for (the kernel closed them).
  bool truncated() const { return (msg_.msg_flags & MSG_CTRUNC) != 0; }
  struct msghdr* get() { return &msg_; }

 private:
  struct iovec iov_;
  alignas(struct cmsghdr) char control_[CMSG_SPACE(Max * sizeof(int))] = {};
  struct msghdr msg_ = {};
};

}  // namespace rpcport::detail

#endif  // RPC_PORT_FD_MESSAGE_HH
