// Freeing large texts and trees, and giving the heap's free pages back once
// the loop has nothing else to do.
#include "common/heap_release.h"

#include <glib.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <cstddef>
#include <mutex>

#include "quiet_release.hh"

namespace orvane {
namespace {

// Below this a text's copies cost less than giving pages back would.
constexpr std::size_t kReleaseFrom = 1024 * 1024;
// glibc serves requests from this size on from its large bins.
constexpr std::size_t kLargeBinFrom = 1008;

// How long the loop must go without a large body before what the bodies
// left free goes back: a stream of them keeps its memory, and a burst gives
// it back once, at its end.
constexpr gint64 kQuietUs = 500 * 1000;

std::atomic<bool> g_trim_wanted{false};

std::mutex& retired_lock() {
  static std::mutex mu;
  return mu;
}
cJSON* g_retired = nullptr;  // under retired_lock()

std::size_t block_size(const char* text) {
#if defined(__GLIBC__)
  return text ? malloc_usable_size(const_cast<char*>(text)) : 0;
#else
  (void)text;
  return 0;
#endif
}

void release_now() {
  drop_retired_tree();
#if defined(__GLIBC__)
  // Returns what is free now; it changes none of the allocator's settings.
  if (g_trim_wanted.exchange(false)) malloc_trim(0);
#endif
}

// The release runs once the loop the library's events run on has gone
// kQuietUs without a large body. One for the process, never destroyed.
void schedule_release() {
  static auto* quiet = new lifetime::QuietRelease(g_main_context_default(), kQuietUs, release_now);
  quiet->touch();
}

}  // namespace

bool is_large_text(const char* text) { return block_size(text) >= kLargeBinFrom; }

void release_text(UniqueText* text) {
  bool large = block_size(text->get()) >= kReleaseFrom;
  text->reset();
  if (!large) return;
  g_trim_wanted.store(true);
  schedule_release();
}

void retire_tree(cJSON* root) {
  cJSON* older;
  {
    std::lock_guard<std::mutex> lock(retired_lock());
    older = g_retired;
    g_retired = root;
  }
  cJSON_Delete(older);
  schedule_release();
}

void drop_retired_tree() {
  cJSON* tree;
  {
    std::lock_guard<std::mutex> lock(retired_lock());
    tree = g_retired;
    g_retired = nullptr;
  }
  cJSON_Delete(tree);
}

}  // namespace orvane
