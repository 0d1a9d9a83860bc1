// The service side of the library's exchanges: the stand-in's service,
// answering every call at once and timing the request round trip from the
// event it sends to the send_response call that comes back.
#ifndef ORVANE_BENCH_LIB_SERVICE_HH
#define ORVANE_BENCH_LIB_SERVICE_HH

#include <glib.h>
#include <rpc-port-service.hh>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ctl.hh"
#include "ov_wire.hh"

namespace bench {

// A source that wakes ctx every 100 ms, so that every wait on it is bounded
// and a dead peer cannot hang the bench.
void attach_tick(GMainContext* ctx);

class LibService {
 public:
  LibService();  // listens in a private runtime directory
  ~LibService();
  const std::string& runtime_dir() const { return dir_; }

  // Runs the service until a line has come from each channel; false on a
  // timeout (the lines are left in the channels).
  bool wait_lines(const std::vector<Ctl*>& ctls, int timeout_ms);
  // One event to the application of each pid, then the service runs until
  // every one has answered; adds each round trip in microseconds to lat_us.
  bool request_round(const std::vector<pid_t>& apps, std::vector<double>* lat_us);
  // The service runs until n more send_notify calls have come.
  bool serve_notifies(long n);
  // The body of the request events from now on.
  void set_body(const std::string& body);

 private:
  struct Client {
    rpcport::Connection* conn = nullptr;
    ovwire::Delegate delegate;
    rpc_port_parcel_h event = nullptr;
    std::int64_t sent_ns = 0;
    bool waiting = false;
  };
  void on_request(rpcport::Connection& c, rpc_port_parcel_h parcel);
  void answer(rpcport::Connection& c, std::int32_t method, rpc_port_parcel_h parcel);
  Client* client_of(pid_t pid);
  bool run_until(const std::function<bool()>& done, int timeout_ms);

  std::string dir_;
  GMainContext* ctx_;
  std::unique_ptr<rpcport::Service> service_;
  std::map<rpcport::Connection*, Client> clients_;
  std::string body_;
  rpc_port_parcel_h int_reply_;
  rpc_port_parcel_h bool_reply_;
  long pending_ = 0;
  long notifies_ = 0;
  std::vector<double>* lat_us_ = nullptr;
  bool broken_ = false;
};

}  // namespace bench

#endif
