// One end of a connection's socket with its inbound buffer. Writers are
// serialised by one lock, readers by another; the descriptor itself is only
// closed while both are held, so a reader blocked in poll is never left with
// a descriptor number that has been reused. shutdown() is the way to wake
// everyone: it never waits for a lock that a blocked reader holds.
#ifndef RPC_PORT_STREAM_HH
#define RPC_PORT_STREAM_HH

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace rpcport::detail {

enum class Fill { kData, kAgain, kEof };
enum class FrameState { kWhole, kIncomplete, kTooLarge };

class Stream {
 public:
  // Takes fd (made non-blocking here). side and name only label trace lines.
  Stream(int fd, const char* side, const char* name);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // One whole frame, or raw bytes, written within timeout_ms. 0 or
  // RPC_PORT_ERROR_IO_ERROR; a failed write may have left half a frame on the
  // wire, so the caller must drop the connection.
  int send_frame(const void* body, std::size_t size, int timeout_ms);
  int send_raw(const void* data, std::size_t size, int timeout_ms);

  // Waits for one whole frame, one deadline for all of it. 0 or
  // RPC_PORT_ERROR_IO_ERROR (timeout, hang-up, oversized frame, closed).
  int read_frame(std::vector<std::uint8_t>* body, int timeout_ms);

  // For readers driven by a main loop; hold the lock from lock_reads() around
  // these calls.
  std::unique_lock<std::mutex> lock_reads() { return std::unique_lock<std::mutex>(read_mu_); }
  Fill fill();  // one non-blocking read into the buffer
  FrameState front_frame() const;
  FrameState take_frame(std::vector<std::uint8_t>* body);
  std::uint64_t frames_taken() const { return frames_taken_; }
  int fd_locked() const { return fd_; }  // under the read or the write lock

  // Both directions down: blocked readers and writers return at once, and the
  // peer sees a hang-up. Any thread, never blocks.
  void shutdown();
  // Releases the descriptor; waits for a reader or writer still inside.
  void close();

 private:
  int write_all(const std::uint8_t* p, std::size_t size, long long deadline_ms);

  const char* side_;
  const char* name_;
  int fd_;
  std::mutex write_mu_;
  std::mutex read_mu_;
  std::mutex fd_mu_;  // innermost: guards fd_ for shutdown()
  std::vector<std::uint8_t> inbox_;
  std::uint64_t frames_taken_ = 0;
};

}  // namespace rpcport::detail

#endif  // RPC_PORT_STREAM_HH
