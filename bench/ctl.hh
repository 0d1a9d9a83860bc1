// The line channel between the bench driver and one application process:
// commands one way, "ready", counts and timings the other.
#ifndef ORVANE_BENCH_CTL_HH
#define ORVANE_BENCH_CTL_HH

#include <cstddef>
#include <string>

namespace bench {

// The whole buffer to a blocking socket; false when the peer has gone.
bool write_all(int fd, const char* data, std::size_t size);

class Ctl {
 public:
  explicit Ctl(int fd) : fd_(fd) {}
  ~Ctl();
  Ctl(const Ctl&) = delete;
  Ctl& operator=(const Ctl&) = delete;

  int fd() const { return fd_; }
  void send(const std::string& line);            // adds the newline
  bool read_line(std::string* line);             // blocks; false at end of stream
  bool try_line(std::string* line);              // a whole line already buffered
  void pump();                                   // takes what is waiting, never blocks
  const std::string& peek() const { return buf_; }  // what has come and is unread
  bool read_bytes(void* data, std::size_t size); // blocks
  bool write_bytes(const void* data, std::size_t size);

 private:
  int fd_;
  std::string buf_;
};

}  // namespace bench

#endif
