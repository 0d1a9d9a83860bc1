// Unix-socket pieces shared by the control server (in `serve`) and the
// subcommands that talk to it.
#ifndef THING_SIM_UNIX_SOCKET_HH
#define THING_SIM_UNIX_SOCKET_HH

#include <sys/types.h>

#include <string>

namespace thingsim {

// Owns one descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The control socket beside the service's socket.
std::string control_socket_path(const std::string& dir, const std::string& app_id);

// True when the peer of a connected Unix socket runs as root or as this
// process's effective user; *uid gets the peer's uid when known.
bool peer_is_trusted(int fd, uid_t* uid);

// Connects to a Unix stream socket; an invalid Fd with errno set on failure.
Fd connect_unix(const std::string& path);

// Writes all of data (MSG_NOSIGNAL); false when the peer has gone.
bool write_all(int fd, const std::string& data);

}  // namespace thingsim

#endif
