// The bench's allocation counter: malloc and friends defined here take the
// place of the C library's for the whole process (libraries included) and
// hand on to it. (No C library header here: its declarations of malloc
// would clash with these definitions.)
#include "alloc_count.hh"

#include <cJSON.h>

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<unsigned long> g_all{0};
std::atomic<unsigned long> g_cjson{0};

void* cjson_malloc(std::size_t size) {
  g_cjson.fetch_add(1, std::memory_order_relaxed);
  g_all.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

void cjson_free(void* p) { __libc_free(p); }

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  g_all.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

void* calloc(std::size_t n, std::size_t size) {
  g_all.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t size) {
  g_all.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, size);
}

void free(void* p) { __libc_free(p); }

}  // extern "C"

namespace bench {

AllocCounts alloc_counts() {
  return AllocCounts{g_all.load(std::memory_order_relaxed), g_cjson.load(std::memory_order_relaxed)};
}

void count_cjson_allocations() {
  cJSON_Hooks hooks = {cjson_malloc, cjson_free};
  cJSON_InitHooks(&hooks);
}

}  // namespace bench
