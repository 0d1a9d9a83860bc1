// The driver's line channel: newline-framed text over a socket pair.
#include "ctl.hh"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bench {

// Carries newline-framed text, and raw bytes between the lines, over a socket with one receive
// buffer. pump() and read_line() append to the buffer, try_line() cuts whole lines off its front,
// and read_bytes() empties it before turning to the socket, so bytes that arrived together with a
// line are kept. The object owns its descriptor.
Ctl::~Ctl() {
  if (fd_ >= 0) ::close(fd_);
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // A closed peer gives an error here instead of a SIGPIPE that would end the process. A short
    // send goes round again.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool Ctl::write_bytes(const void* data, std::size_t size) {
  return write_all(fd_, static_cast<const char*>(data), size);
}

void Ctl::send(const std::string& line) {
  std::string framed = line + "\n";
  write_bytes(framed.data(), framed.size());
}

bool Ctl::try_line(std::string* line) {
  std::size_t nl = buf_.find('\n');
  if (nl == std::string::npos) return false;
  line->assign(buf_, 0, nl);
  buf_.erase(0, nl + 1);
  return true;
}

void Ctl::pump() {
  char chunk[4096];
  for (;;) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    buf_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool Ctl::read_line(std::string* line) {
  char chunk[4096];
  while (!try_line(line)) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

bool Ctl::read_bytes(void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  // With 800 bytes wanted and 300 buffered, 300 are copied and 500 received.
  std::size_t from_buf = std::min(size, buf_.size());
  std::memcpy(p, buf_.data(), from_buf);
  buf_.erase(0, from_buf);
  p += from_buf;
  size -= from_buf;
  while (size > 0) {
    ssize_t n = ::recv(fd_, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace bench
