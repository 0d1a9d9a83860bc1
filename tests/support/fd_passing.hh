// Descriptor passing for the hand-written peers of the facility's tests and
// fuzz targets: one sendmsg of bytes with descriptors attached, one recvmsg
// of bytes with the descriptors that came with them. Built on the facility's
// own message set-up, so the tree spells it once.
#ifndef ORVANE_TEST_FD_PASSING_HH
#define ORVANE_TEST_FD_PASSING_HH

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <vector>

#include "fd_message.hh"

namespace orvane_test {

// Up to this many descriptors go, or are taken, with one message.
constexpr std::size_t kMaxPassedFds = 4;

// The bytes with fds attached (none for an empty list); the bytes sent, or -1.
inline ssize_t send_with_fds(int sock, const void* data, std::size_t size, const std::vector<int>& fds) {
  rpcport::detail::FdMessage<kMaxPassedFds> msg(const_cast<void*>(data), size);
  msg.attach(fds.data(), fds.size());
  ssize_t n;
  do {
    n = ::sendmsg(sock, msg.get(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Reads what one recvmsg gives (blocking unless sock does not) into data;
// *fds gets the descriptors that came with it (close-on-exec), each the
// caller's to close. The bytes read, 0 at a hang-up, or -1.
inline ssize_t recv_with_fds(int sock, void* data, std::size_t size, std::vector<int>* fds) {
  rpcport::detail::FdMessage<kMaxPassedFds> msg(data, size);
  ssize_t n;
  do {
    n = ::recvmsg(sock, msg.get(), MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  fds->clear();
  if (n > 0)
    for (auto& fd : msg.take_fds()) fds->push_back(fd.release());
  return n;
}

}  // namespace orvane_test

#endif  // ORVANE_TEST_FD_PASSING_HH
