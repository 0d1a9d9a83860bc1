// Stream: framed writes in one system call where the socket takes them,
// reads into a buffer that grows without zero-filling, and deadlines.
#include "stream.hh"

#include <dlog.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "rpc-port-service.hh"
#include "rpc-port.h"
#include "spares.hh"
#include "wire.hh"

namespace rpcport::detail {
namespace {

// Free room for one read when no frame header says more: a burst of small
// events is taken in one read. A frame larger than this is read into
// storage of its own.
constexpr std::size_t kReadRoom = 16 * 1024;
// A frame from this size on leaves in the storage it was read into, when
// that is its own; a smaller one costs less to copy.
constexpr std::size_t kHandOverFrom = 4 * 1024;
// The stream's own buffer, left this large by a burst, is released once empty.
constexpr std::size_t kKeepCapacity = 256 * 1024;
// A frame up to this size (header included) is joined on the stack and sent
// with send(): sendmsg's message and vector cost the kernel more than the
// copy of a small body.
constexpr std::size_t kJoinUpTo = 2 * 1024;
// How far a read may overshoot its deadline before the receive timeout is
// set again: resetting it costs a system call, and a call's first read starts
// a few microseconds after its deadline was set.
constexpr long long kTimeoutSlackUs = 20 * 1000;

int remaining_ms(long long deadline_us) {
  long long left = deadline_us - now_us();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>((left + 999) / 1000, 1 << 30));
}

// Waits until fd is ready for events or the deadline passes; false on timeout.
bool wait_ready(int fd, short events, long long deadline_us) {
  for (;;) {
    struct pollfd p = {fd, events, 0};
    int left = remaining_ms(deadline_us);
    if (left == 0) return false;
    int n = ::poll(&p, 1, left);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // let the next system call report it
  }
}

bool env_tracing() {
  const char* v = std::getenv("RPC_PORT_DEBUG");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace

// The clock steady_clock reads, without its wrapper.
long long now_us() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}

std::atomic<int> g_tracing{-1};

bool read_trace_switch() {
  int on = env_tracing() ? 1 : 0;
  g_tracing.store(on, std::memory_order_relaxed);
  return on == 1;
}

}  // namespace rpcport::detail

namespace rpcport {
void reread_trace_switch_for_testing() { detail::g_tracing.store(-1); }
}  // namespace rpcport

namespace rpcport::detail {

void trace_line(const char* side, const char* direction, const char* port, std::size_t size) {
  std::fprintf(stderr, "rpc-port %s: %s %s port, %zu bytes\n", side, direction, port, size);
}

Stream::Stream(int fd, const char* side, const char* name, bool blocking_reads)
    : side_(side), name_(name), fd_(fd), blocking_reads_(blocking_reads) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, blocking_reads ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

Stream::~Stream() { close(); }

int Stream::write_all(struct iovec* iov, int count, long long deadline_us) {
  while (count > 0) {
    ssize_t n;
    if (count == 1) {
      n = ::send(fd_, iov->iov_base, iov->iov_len, MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
      struct msghdr msg = {};
      msg.msg_iov = iov;
      msg.msg_iovlen = static_cast<std::size_t>(count);
      n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd_, POLLOUT, deadline_us)) return RPC_PORT_ERROR_IO_ERROR;
      continue;
    }
    if (n < 0) return RPC_PORT_ERROR_IO_ERROR;
    auto left = static_cast<std::size_t>(n);
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<std::uint8_t*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return RPC_PORT_ERROR_NONE;
}

int Stream::send_frame(const void* body, std::size_t size, std::uint32_t call, long long deadline_us) {
  if (size > kMaxFrameSize) return RPC_PORT_ERROR_INVALID_PARAMETER;
  std::uint8_t joined[kJoinUpTo];
  put_frame_header(joined, static_cast<std::uint32_t>(size), call);
  struct iovec iov[2] = {{joined, kFrameHeaderSize}, {const_cast<void*>(body), size}};
  int count = 2;
  if (size <= kJoinUpTo - kFrameHeaderSize) {  // an empty body too
    if (size > 0) std::memcpy(joined + kFrameHeaderSize, body, size);
    iov[0].iov_len += size;
    count = 1;
  }
  std::lock_guard<lifetime::Mutex> lock(write_mu_);
  if (fd_ < 0) return RPC_PORT_ERROR_IO_ERROR;
  int rc = write_all(iov, count, deadline_us);
  if (rc == 0) trace_frame(side_, "send", name_, size);
  return rc;
}

int Stream::send_raw(const void* data, std::size_t size, long long deadline_us) {
  struct iovec iov = {const_cast<void*>(data), size};
  std::lock_guard<lifetime::Mutex> lock(write_mu_);
  if (fd_ < 0) return RPC_PORT_ERROR_IO_ERROR;
  return size == 0 ? RPC_PORT_ERROR_NONE : write_all(&iov, 1, deadline_us);
}

// Room for want more bytes after tail_: compacting first, growing (without
// zero-filling) only when that is not enough. A frame larger than one read's
// room moves to storage of its own.
bool Stream::reserve(std::size_t want) {
  if (cap() - tail_ >= want) return true;
  std::size_t live = buffered();
  if (!large_ && live >= kFrameHeaderSize) {
    std::size_t len = front_size();
    if (len <= kMaxFrameSize && kFrameHeaderSize + len > kReadRoom) return to_large(live + want);
  }
  if (head_ > 0 && cap() - live >= want) {
    std::memmove(buf_.data(), front(), live);
    head_ = 0;
    tail_ = live;
    return true;
  }
  Bytes grown;
  if (!grown.reserve(std::max(live + want, cap() * 2)) || !grown.append(front(), live)) return false;
  buf_ = std::move(grown);
  head_ = 0;
  tail_ = live;
  return true;
}

// The front frame's bytes so far into large storage (an earlier frame's when
// the thread kept one), where the rest of it is read; the stream's own
// buffer waits until the frame has gone.
bool Stream::to_large(std::size_t need) {
  Bytes storage;
  if (spare_storage_) {
    storage = take_storage(spares());
    spare_storage_ = false;
  }
  std::size_t live = buffered();
  if (!storage.reserve(need) || !storage.append(front(), live)) return false;
  own_ = std::move(buf_);
  buf_ = std::move(storage);
  head_ = 0;
  tail_ = live;
  large_ = true;
  return true;
}

// An empty stream whose last large storage waits in the thread's spares
// reads into it, so that a large frame arrives in place at once.
void Stream::reuse_spare_storage() {
  spare_storage_ = false;
  Bytes storage = take_storage(spares());
  if (storage.capacity() == 0) return;  // released meanwhile
  own_ = std::move(buf_);
  buf_ = std::move(storage);
  head_ = tail_ = 0;
  large_ = true;
}

// What the next read should make room for: the rest of the front frame when
// its header is in, else a default room. Large storage takes no more than
// its frame.
std::size_t Stream::wanted() const {
  if (buffered() < kFrameHeaderSize) return kReadRoom;
  std::size_t len = front_size();
  if (len > kMaxFrameSize) return kReadRoom;  // the reader drops the connection
  std::size_t total = kFrameHeaderSize + len;
  std::size_t rest = total > buffered() ? total - buffered() : 0;
  return large_ ? rest : std::max(rest, kReadRoom);
}

// Not inlined: the event's read and the reply's wait share this one copy,
// where each had its own in the code that every request runs.
__attribute__((noinline)) Fill Stream::receive(int flags) {
  if (fd_ < 0) return Fill::kEof;
  if (spare_storage_ && !large_ && buffered() == 0) reuse_spare_storage();
  // What follows a large frame is read once the frame has gone.
  if (large_ && front_frame() != FrameState::kIncomplete) return Fill::kAgain;
  if (!reserve(wanted())) return Fill::kEof;
  for (;;) {
    ssize_t n = ::recv(fd_, buf_.data() + tail_, cap() - tail_, flags);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      tail_ += static_cast<std::size_t>(n);
      return Fill::kData;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Fill::kAgain;
    return Fill::kEof;  // orderly hang-up or a socket error: either way nothing more comes
  }
}

Fill Stream::fill() { return receive(MSG_DONTWAIT); }

Fill Stream::fill_front() {
  Fill f;
  do {
    f = fill();
  } while (f == Fill::kData && front_frame() == FrameState::kIncomplete);
  return f;
}

bool Stream::set_receive_timeout(long long us) {
  struct timeval tv = {static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
  receive_timeout_us_ = us;
  return true;
}

// A blocking read bounded by the socket's receive timeout, which is set again
// only when it is off the time left by more than the slack.
Fill Stream::fill_until(long long deadline_us) {
  for (;;) {
    long long left = deadline_us - now_us();
    if (left <= 0) return Fill::kAgain;
    if (receive_timeout_us_ == 0 || std::llabs(receive_timeout_us_ - left) > kTimeoutSlackUs) {
      if (!set_receive_timeout(left)) return Fill::kEof;
    }
    Fill f = receive(0);
    if (f != Fill::kAgain) return f;
  }
}

FrameState Stream::front_frame() const {
  if (buffered() < kFrameHeaderSize) return FrameState::kIncomplete;
  std::size_t len = front_size();
  if (len > kMaxFrameSize) return FrameState::kTooLarge;
  return buffered() - kFrameHeaderSize >= len ? FrameState::kWhole : FrameState::kIncomplete;
}

std::uint32_t Stream::front_call() const { return get_u32le(front() + 4); }

void Stream::drop_frame() {
  head_ += kFrameHeaderSize + front_size();
  if (head_ == tail_) took_front();
}

// The stream is empty: large storage goes to the thread's spares for the
// next large frame, and the stream's own buffer comes back.
void Stream::took_front() {
  head_ = tail_ = 0;
  if (large_) {
    keep_storage(spares(), std::move(buf_));
    buf_ = std::move(own_);
    large_ = false;
    spare_storage_ = true;
  } else if (cap() > kKeepCapacity) {
    buf_.reset();
  }
}

// The large storage holding the front frame becomes the body; what arrived
// after the frame moves to the stream's own buffer.
bool Stream::hand_over(Bytes* body, std::size_t len, Bytes* displaced) {
  std::size_t start = head_ + kFrameHeaderSize;
  std::size_t rest = tail_ - (start + len);
  own_.clear();
  if (!own_.reserve(std::max(rest, kReadRoom))) return false;
  if (rest > 0) std::memcpy(own_.data(), buf_.data() + start + len, rest);
  Bytes frame = std::move(buf_);
  frame.narrow(start, len);
  buf_ = std::move(own_);
  head_ = 0;
  tail_ = rest;
  large_ = false;
  if (displaced != nullptr) {
    *displaced = std::move(*body);
    spare_storage_ = true;  // the taker keeps it in the spares when done
  }
  *body = std::move(frame);
  return true;
}

FrameState Stream::take_frame(Bytes* body, std::uint32_t* call, Bytes* displaced) {
  FrameState state = front_frame();
  if (state != FrameState::kWhole) return state;
  std::size_t len = front_size();
  if (call != nullptr) *call = front_call();
  const std::uint8_t* first = front() + kFrameHeaderSize;
  if (large_ && len >= kHandOverFrom && hand_over(body, len, displaced)) {
    // taken whole
  } else if (body->assign(first, len)) {
    drop_frame();
  } else {
    throw std::bad_alloc();
  }
  frames_taken_.store(frames_taken_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  trace_frame(side_, "recv", name_, len);
  return state;
}

void Stream::drop_stale(std::uint32_t got, std::uint32_t wanted_call) {
  dlog_print(DLOG_WARN, "RPC_PORT", "%s %s port: dropped a frame of call %u while call %u waits",
             side_, name_, got, wanted_call);
  drop_frame();
}

int Stream::read_frame(Bytes* body, std::uint32_t call, long long deadline_us, Bytes* displaced) {
  std::lock_guard<lifetime::Mutex> lock(read_mu_);
  for (;;) {
    FrameState state = front_frame();
    if (state == FrameState::kTooLarge || fd_ < 0) return RPC_PORT_ERROR_IO_ERROR;
    if (state == FrameState::kWhole) {
      std::uint32_t got = front_call();
      if (call == kAnyCall || got == call) {
        take_frame(body, nullptr, displaced);
        return RPC_PORT_ERROR_NONE;
      }
      drop_stale(got, call);
      continue;
    }
    Fill f = blocking_reads_ ? fill_until(deadline_us) : fill();
    if (f == Fill::kEof) return RPC_PORT_ERROR_IO_ERROR;
    if (f == Fill::kAgain && (blocking_reads_ || !wait_ready(fd_, POLLIN, deadline_us)))
      return RPC_PORT_ERROR_IO_ERROR;
  }
}

void Stream::shutdown() {
  std::lock_guard<lifetime::Mutex> lock(fd_mu_);
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Stream::close() {
  std::lock_guard<lifetime::Mutex> reads(read_mu_);
  std::lock_guard<lifetime::Mutex> writes(write_mu_);
  std::lock_guard<lifetime::Mutex> fd_lock(fd_mu_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace rpcport::detail
