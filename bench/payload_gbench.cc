// The same payload work under Google Benchmark, for a closer look at one
// operation: orvane-bench-payload-gbench --benchmark_filter=read/64
#include <benchmark/benchmark.h>

#include "payload_work.hh"

namespace {

void run(benchmark::State& state, bench::Op op, bool library) {
  bench::PayloadCase c(static_cast<int>(state.range(0)));
  for (auto _ : state) library ? c.library(op) : c.cjson(op);
}

#define OV_PAYLOAD_BENCH(name, op)                                                           \
  BENCHMARK_CAPTURE(run, name##_library, op, true)->Arg(8)->Arg(64)->Arg(512);               \
  BENCHMARK_CAPTURE(run, name##_cjson, op, false)->Arg(8)->Arg(64)->Arg(512)

OV_PAYLOAD_BENCH(build, bench::Op::kBuild);
OV_PAYLOAD_BENCH(replace, bench::Op::kReplace);
OV_PAYLOAD_BENCH(read, bench::Op::kRead);
OV_PAYLOAD_BENCH(print, bench::Op::kPrint);
OV_PAYLOAD_BENCH(parse, bench::Op::kParse);

}  // namespace

BENCHMARK_MAIN();
