/*
 * Wraps the Unix socket calls behind the control socket: building its path, connecting, checking
 * who is at the other end and writing whole buffers.
 */
#include "unix_socket.hh"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace thingsim {

void Fd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

std::string control_socket_path(const std::string& dir, const std::string& app_id) {
  return dir + "/" + app_id + ".thing-sim.ctl";
}

bool peer_is_trusted(int fd, uid_t* uid) {
  struct ucred cred;
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
    return false;
  // Filled in even when the answer is false, so a caller can name the refused user.
  if (uid) *uid = cred.uid;
  return cred.uid == 0 || cred.uid == geteuid();
}

Fd connect_unix(const std::string& path) {
  struct sockaddr_un addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  // The path needs room for its final NUL, so one exactly as long as sun_path is refused too.
  if (path.size() >= sizeof(addr.sun_path)) {
    errno = ENAMETOOLONG;
    return Fd();
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return Fd();
  if (connect(fd.get(), reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0) {
    // close may overwrite errno, which the caller reads to learn why connecting failed.
    int saved = errno;
    fd.reset();
    errno = saved;
  }
  return fd;
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // send may take only part of the data, so the loop goes on from there. MSG_NOSIGNAL turns a
    // closed peer into an error instead of SIGPIPE.
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace thingsim
