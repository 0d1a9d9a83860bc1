// The payload timing program: library against cJSON, batch by batch in
// turn, one line per operation and size:
//   payload <op> <members> <library median> <p99> <cJSON median> <p99>  (ns)
// then the entry checks of live handles, per call:
//   entry <checks per call> <other live handles> <median> <p99>  (ns)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "entry_work.hh"
#include "exchange.hh"
#include "payload_work.hh"
#include "stats.hh"

namespace {

// Operations per batch so that a batch takes about 20 µs.
long batch_size(bench::PayloadCase& c, bench::Op op) {
  std::int64_t t0 = bench::now_ns();
  c.cjson(op);
  std::int64_t took = bench::now_ns() - t0;
  return took >= 20000 ? 1 : 20000 / (took + 1);
}

double time_batch(bench::PayloadCase& c, bench::Op op, long ops, bool library) {
  std::int64_t t0 = bench::now_ns();
  for (long i = 0; i < ops; ++i) library ? c.library(op) : c.cjson(op);
  return static_cast<double>(bench::now_ns() - t0) / static_cast<double>(ops);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int rounds = quick ? 1 : 5, batches = quick ? 10 : 60;
  const bench::Op ops[] = {bench::Op::kBuild, bench::Op::kReplace, bench::Op::kRead,
                           bench::Op::kPrint, bench::Op::kParse};
  for (int members : {8, 64, 512}) {
    bench::PayloadCase c(members);
    for (bench::Op op : ops) {
      const long size = batch_size(c, op);
      std::vector<double> lib, cj;
      for (int warm = 0; warm < 3; ++warm) time_batch(c, op, size, warm % 2);
      for (int r = 0; r < rounds * batches; ++r) {
        // Alternate which side goes first, so neither always runs warm.
        bool lib_first = r % 2 == 0;
        double a = time_batch(c, op, size, lib_first);
        double b = time_batch(c, op, size, !lib_first);
        lib.push_back(lib_first ? a : b);
        cj.push_back(lib_first ? b : a);
      }
      std::printf("payload %s %d %.1f %.1f %.1f %.1f\n", bench::op_name(op), members,
                  bench::percentile(lib, 0.5), bench::percentile(lib, 0.99),
                  bench::percentile(cj, 0.5), bench::percentile(cj, 0.99));
    }
  }
  for (int others : {1, 100}) {
    std::vector<double> per_call;
    for (int r = 0; r < rounds * batches; ++r)
      per_call.push_back(bench::time_entry_checks(2000, others));
    std::printf("entry %d %d %.1f %.1f\n", bench::kEntryChecksPerCall, others,
                bench::percentile(per_call, 0.5), bench::percentile(per_call, 0.99));
  }
  return 0;
}
