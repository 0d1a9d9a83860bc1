// Heap allocations of this process: every malloc, calloc and realloc, and
// apart from them the ones cJSON asks for.
#ifndef ORVANE_BENCH_ALLOC_COUNT_HH
#define ORVANE_BENCH_ALLOC_COUNT_HH

namespace bench {

struct AllocCounts {
  unsigned long all = 0;    // cJSON's included
  unsigned long cjson = 0;
};

AllocCounts alloc_counts();
// Routes cJSON's allocations through counting wrappers (this process only).
void count_cjson_allocations();

}  // namespace bench

#endif
