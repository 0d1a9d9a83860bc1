// One end of a connection's socket with its inbound buffer. Writers are
// serialised by one lock, readers by another; the descriptor itself is only
// closed while both are held, so a reader blocked in the kernel is never left
// with a descriptor number that has been reused. shutdown() is the way to
// wake everyone: it never waits for a lock that a blocked reader holds.
//
// The buffer grows without zero-filling, to the size the frame header asks
// for, and is reused from frame to frame. A frame larger than one read's
// room is read into storage of its own and handed out in it, never copied;
// that storage then waits in the thread's spares (spares.hh) for the next
// large frame, which is read straight into it.
#ifndef RPC_PORT_STREAM_HH
#define RPC_PORT_STREAM_HH

#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bytes.hh"
#include "mutex.hh"
#include "wire.hh"

namespace rpcport::detail {

enum class Fill { kData, kAgain, kEof };
enum class FrameState { kWhole, kIncomplete, kTooLarge };

// A read_frame that takes the next frame whatever its call number.
constexpr std::uint32_t kAnyCall = 0xFFFFFFFFu;

class Stream {
 public:
  // Takes fd. side and name only label trace and log lines. With
  // blocking_reads, read_frame sleeps in the socket read itself (bounded by a
  // receive timeout) rather than in a poll before it; every other read stays
  // non-blocking.
  Stream(int fd, const char* side, const char* name, bool blocking_reads = false);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // One whole frame in one write where the socket takes it, or raw bytes,
  // written by deadline_us. 0 or RPC_PORT_ERROR_IO_ERROR; a failed write may
  // have left half a frame on the wire, so the caller must drop the connection.
  int send_frame(const void* body, std::size_t size, std::uint32_t call, long long deadline_us);
  int send_raw(const void* data, std::size_t size, long long deadline_us);

  // Waits until deadline_us for the next whole frame numbered call (or any,
  // with kAnyCall); frames of other calls are dropped on the way. 0 or
  // RPC_PORT_ERROR_IO_ERROR (deadline, hang-up, oversized frame, closed).
  // A large frame's storage becomes *body, and body's own storage moves to
  // *displaced (freed when that is null).
  int read_frame(Bytes* body, std::uint32_t call, long long deadline_us, Bytes* displaced = nullptr);

  // For readers driven by a main loop; hold the lock from lock_reads() around
  // these calls.
  std::unique_lock<lifetime::Mutex> lock_reads() { return std::unique_lock<lifetime::Mutex>(read_mu_); }
  Fill fill();  // one non-blocking read into the buffer
  // Non-blocking reads until the front frame is whole or nothing more waits:
  // a large frame is taken in as far as it has arrived, without a poll
  // between its parts. kData when the last read brought bytes.
  Fill fill_front();
  FrameState front_frame() const;
  std::uint32_t front_call() const;  // of a whole front frame
  // A whole front frame's body, in place.
  const std::uint8_t* front_body() const { return front() + kFrameHeaderSize; }
  // The body size the front frame's header gives (its header in the buffer).
  std::size_t front_size() const { return get_u32le(front()); }
  // The front frame's body into *body: copied when small, else the storage
  // it arrived in, which the stream gives up (body's own storage then moves
  // to *displaced, or is freed). Throws std::bad_alloc on no memory.
  FrameState take_frame(Bytes* body, std::uint32_t* call = nullptr, Bytes* displaced = nullptr);
  void drop_frame();  // the whole front frame, unread
  // Frames taken so far; changed under the read lock, read from anywhere.
  std::uint64_t frames_taken() const { return frames_taken_.load(std::memory_order_acquire); }
  int fd_locked() const { return fd_; }  // under the read or the write lock

  // Bounds every blocking read to us microseconds until a read_frame sets it
  // anew; set once when a connection starts, so that a call's first read
  // (which begins its full deadline) needs no system call of its own.
  bool set_receive_timeout(long long us);

  // Both directions down: blocked readers and writers return at once, and the
  // peer sees a hang-up. Any thread, never blocks.
  void shutdown();
  // Releases the descriptor; waits for a reader or writer still inside.
  void close();

 private:
  int write_all(struct iovec* iov, int count, long long deadline_us);
  bool reserve(std::size_t want);
  std::size_t wanted() const;
  Fill receive(int flags);
  Fill fill_until(long long deadline_us);
  void drop_stale(std::uint32_t got, std::uint32_t wanted_call);
  bool hand_over(Bytes* body, std::size_t len, Bytes* displaced);
  bool to_large(std::size_t need);
  void took_front();
  void reuse_spare_storage();
  std::size_t buffered() const { return tail_ - head_; }
  std::size_t cap() const { return buf_.capacity(); }
  const std::uint8_t* front() const { return buf_.data() + head_; }

  const char* side_;
  const char* name_;
  int fd_;
  const bool blocking_reads_;
  lifetime::Mutex write_mu_;
  lifetime::Mutex read_mu_;
  lifetime::Mutex fd_mu_;  // innermost: guards fd_ for shutdown()
  // Inbound bytes: [head_, tail_) of buf_'s storage (its size is unused).
  Bytes buf_;
  std::size_t head_ = 0, tail_ = 0;
  // While buf_ is a large frame's storage, the stream's own buffer waits here.
  Bytes own_;
  bool large_ = false;
  // A large storage went to the thread's spares: the next read asks for it.
  bool spare_storage_ = false;
  long long receive_timeout_us_ = 0;  // what SO_RCVTIMEO is set to; 0: never set
  std::atomic<std::uint64_t> frames_taken_{0};
};

}  // namespace rpcport::detail

#endif  // RPC_PORT_STREAM_HH
