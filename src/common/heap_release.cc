// Freeing large texts, and giving the heap's free pages back after them.
#include "common/heap_release.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstddef>

namespace orvane {
namespace {

// Below this a text's copies cost less than giving pages back would.
constexpr std::size_t kReleaseFrom = 1024 * 1024;

bool is_large(char* text) {
#if defined(__GLIBC__)
  return text && malloc_usable_size(text) >= kReleaseFrom;
#else
  (void)text;
  return false;
#endif
}

}  // namespace

void release_text(UniqueText* text) {
  bool large = is_large(text->get());
  text->reset();
#if defined(__GLIBC__)
  // Returns what is free now; it changes none of the allocator's settings.
  if (large) malloc_trim(0);
#else
  (void)large;
#endif
}

}  // namespace orvane
