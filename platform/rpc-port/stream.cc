#include "stream.hh"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rpc-port-service.hh"
#include "rpc-port.h"
#include "wire.hh"

namespace rpcport::detail {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int remaining_ms(long long deadline_ms) {
  long long left = deadline_ms - now_ms();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Read at each frame, so the switch can be flipped in a running process.
bool tracing() {
  const char* v = std::getenv("RPC_PORT_DEBUG");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

// Waits until fd is ready for events or the deadline passes; false on timeout.
bool wait_ready(int fd, short events, long long deadline_ms) {
  for (;;) {
    struct pollfd p = {fd, events, 0};
    int left = remaining_ms(deadline_ms);
    if (left == 0) return false;
    int n = ::poll(&p, 1, left);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // let the next syscall report it
  }
}

}  // namespace

void trace_frame(const char* side, const char* direction, const char* port, std::size_t size) {
  if (tracing()) std::fprintf(stderr, "rpc-port %s: %s %s port, %zu bytes\n", side, direction, port, size);
}

Stream::Stream(int fd, const char* side, const char* name) : side_(side), name_(name), fd_(fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

Stream::~Stream() { close(); }

int Stream::write_all(const std::uint8_t* p, std::size_t size, long long deadline_ms) {
  while (size > 0) {
    ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd_, POLLOUT, deadline_ms)) return RPC_PORT_ERROR_IO_ERROR;
    } else {
      return RPC_PORT_ERROR_IO_ERROR;
    }
  }
  return RPC_PORT_ERROR_NONE;
}

int Stream::send_frame(const void* body, std::size_t size, int timeout_ms) {
  if (size > kMaxFrameSize) return RPC_PORT_ERROR_INVALID_PARAMETER;
  std::uint8_t header[kFrameHeaderSize];
  put_u32le(header, static_cast<std::uint32_t>(size));
  long long deadline = now_ms() + timeout_ms;
  std::lock_guard<std::mutex> lock(write_mu_);
  if (fd_ < 0) return RPC_PORT_ERROR_IO_ERROR;
  int rc = write_all(header, sizeof header, deadline);
  if (rc == 0) rc = write_all(static_cast<const std::uint8_t*>(body), size, deadline);
  if (rc == 0) trace_frame(side_, "send", name_, size);
  return rc;
}

int Stream::send_raw(const void* data, std::size_t size, int timeout_ms) {
  long long deadline = now_ms() + timeout_ms;
  std::lock_guard<std::mutex> lock(write_mu_);
  if (fd_ < 0) return RPC_PORT_ERROR_IO_ERROR;
  return write_all(static_cast<const std::uint8_t*>(data), size, deadline);
}

Fill Stream::fill() {
  if (fd_ < 0) return Fill::kEof;
  std::size_t old = inbox_.size();
  inbox_.resize(old + kReadChunk);
  for (;;) {
    ssize_t n = ::recv(fd_, inbox_.data() + old, kReadChunk, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    inbox_.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n > 0) return Fill::kData;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Fill::kAgain;
    return Fill::kEof;  // orderly hang-up or a socket error: either way nothing more comes
  }
}

FrameState Stream::front_frame() const {
  if (inbox_.size() < kFrameHeaderSize) return FrameState::kIncomplete;
  std::uint32_t len = get_u32le(inbox_.data());
  if (len > kMaxFrameSize) return FrameState::kTooLarge;
  return inbox_.size() - kFrameHeaderSize >= len ? FrameState::kWhole : FrameState::kIncomplete;
}

FrameState Stream::take_frame(std::vector<std::uint8_t>* body) {
  FrameState state = front_frame();
  if (state != FrameState::kWhole) return state;
  std::size_t len = get_u32le(inbox_.data());
  auto first = inbox_.begin() + kFrameHeaderSize;
  body->assign(first, first + static_cast<std::ptrdiff_t>(len));
  inbox_.erase(inbox_.begin(), first + static_cast<std::ptrdiff_t>(len));
  ++frames_taken_;
  trace_frame(side_, "recv", name_, len);
  return state;
}

int Stream::read_frame(std::vector<std::uint8_t>* body, int timeout_ms) {
  long long deadline = now_ms() + timeout_ms;
  std::lock_guard<std::mutex> lock(read_mu_);
  for (;;) {
    FrameState state = take_frame(body);
    if (state == FrameState::kWhole) return RPC_PORT_ERROR_NONE;
    if (state == FrameState::kTooLarge || fd_ < 0) return RPC_PORT_ERROR_IO_ERROR;
    if (!wait_ready(fd_, POLLIN, deadline)) return RPC_PORT_ERROR_IO_ERROR;
    if (fill() == Fill::kEof) return RPC_PORT_ERROR_IO_ERROR;
  }
}

void Stream::shutdown() {
  std::lock_guard<std::mutex> lock(fd_mu_);
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Stream::close() {
  std::lock_guard<std::mutex> reads(read_mu_);
  std::lock_guard<std::mutex> writes(write_mu_);
  std::lock_guard<std::mutex> fd_lock(fd_mu_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace rpcport::detail
