// A service for the library's large-body exchanges that does what the
// floor's service does: blocking reads and writes on the two sockets, no
// main loop. It speaks the stand-in's framing itself (handshake, verdict,
// call numbers), so that the ratio of the library's row to the floor's is
// the library's and the stand-in's proxy side alone.
#ifndef ORVANE_BENCH_BLOCKING_SERVICE_HH
#define ORVANE_BENCH_BLOCKING_SERVICE_HH

#include <sys/types.h>

#include <string>
#include <vector>

#include "ctl.hh"

namespace bench {

class BlockingService {
 public:
  BlockingService();  // listens in a private runtime directory
  ~BlockingService();
  const std::string& runtime_dir() const { return dir_; }

  // Accepts the application, answers its calls until a line has come on
  // ctl (the application is then ready); false on a failure or timeout.
  bool set_up(Ctl* ctl, int timeout_ms);
  void set_body(const std::string& body);  // once set up: the event names the delegate
  // One event, the send_response call it brings and its reply; adds the
  // round trip in microseconds.
  bool request(std::vector<double>* lat_us);
  // Both sockets shut: calls the application still makes fail at once.
  void hang_up();

 private:
  bool read_call(std::string* frame);
  bool answer(const std::string& call);

  std::string dir_, path_;
  int listen_fd_ = -1, main_fd_ = -1, callback_fd_ = -1;
  std::string event_, call_, reply_, bool_reply_;
  std::int32_t delegate_sequence_ = 0;
  bool registered_ = false;
};

}  // namespace bench

#endif
