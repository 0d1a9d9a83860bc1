// The exchanges the driver measures, each an application process (or
// several) with its service side in the driver, ready for closed-loop runs.
#ifndef ORVANE_BENCH_EXCHANGES_HH
#define ORVANE_BENCH_EXCHANGES_HH

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "ctl.hh"

namespace bench {

enum class Kind { kLibRequest, kFloor, kFloorCjson, kGdbus, kLibNotify, kPingPong };

struct Setup {
  Kind kind = Kind::kLibRequest;
  int cpu = -1;                 // >= 0: driver and applications on that CPU
  std::size_t body_size = 300;  // request exchanges
  int apps = 1;                 // library request exchange only
  bool count_cjson = false;     // the applications count cJSON's allocations apart
  std::string libs;             // library exchanges: load the library from there (--against)
  bool blocking = false;        // library request: the blocking service, as the floor's
  std::vector<std::string> wrap;  // the application runs under this program (callgrind)
};

class Exchange {
 public:
  virtual ~Exchange() = default;
  // n exchanges in a closed loop (per application); each round trip in
  // microseconds is added to lat_us. False when a peer failed.
  virtual bool run(long n, std::vector<double>* lat_us) = 0;
  virtual std::vector<pid_t> apps() const = 0;
  virtual std::vector<Ctl*> ctls() = 0;
};

// Starts the processes and waits until they are ready; null on failure.
std::unique_ptr<Exchange> start_exchange(const Setup& setup);

}  // namespace bench

#endif
