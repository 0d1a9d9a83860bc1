// The applications' process of the service-scale bench.
#ifndef ORVANE_BENCH_SCALE_APP_HH
#define ORVANE_BENCH_SCALE_APP_HH

namespace bench {

// n handles on the library, each answering every request at once; prints
// "ready" once all are connected with their request callbacks set, and runs
// until SIGTERM. Its exit code.
int run_scale_apps(int n);

}  // namespace bench

#endif
