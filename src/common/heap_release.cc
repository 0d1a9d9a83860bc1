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

namespace orvane {
namespace {

// Below this a text's copies cost less than giving pages back would.
constexpr std::size_t kReleaseFrom = 1024 * 1024;
// glibc serves requests from this size on from its large bins.
constexpr std::size_t kLargeBinFrom = 1008;

// How long the loop must go without a large body before what the bodies
// left free goes back: a stream of them keeps its memory, and a burst gives
// it back once, at its end. At rest nothing wakes.
constexpr gint64 kQuietUs = 500 * 1000;

std::atomic<bool> g_trim_wanted{false};
// The last large body, and whether the release is armed for after it. Each
// arming costs the loop a wake-up (GLib signals the context when a ready
// time changes), so it happens once per burst, not once per body.
std::atomic<gint64> g_last_large_us{0};
std::atomic<bool> g_armed{false};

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

GSource* release_source();

// Runs when the quiet time after the body that armed it is over: released
// when no body came since, else armed again for the quiet time after the
// last one.
gboolean release_now(gpointer) {
  g_armed.store(false);
  gint64 due = g_last_large_us.load() + kQuietUs;
  if (g_get_monotonic_time() < due) {
    if (!g_armed.exchange(true)) g_source_set_ready_time(release_source(), due);
    return G_SOURCE_CONTINUE;
  }
  drop_retired_tree();
#if defined(__GLIBC__)
  // Returns what is free now; it changes none of the allocator's settings.
  if (g_trim_wanted.exchange(false)) malloc_trim(0);
#endif
  return G_SOURCE_CONTINUE;
}

// Ready once, at its ready time; dormant (never polled for) in between.
gboolean dispatch_once(GSource* source, GSourceFunc callback, gpointer data) {
  g_source_set_ready_time(source, -1);
  return callback(data);
}

// One source for the process, on the context the library's events run on,
// at idle priority: it runs when that loop has nothing else to do.
GSource* release_source() {
  static GSourceFuncs funcs = {nullptr, nullptr, dispatch_once, nullptr, nullptr, nullptr};
  static GSource* source = [] {
    GSource* s = g_source_new(&funcs, sizeof(GSource));
    g_source_set_priority(s, G_PRIORITY_DEFAULT_IDLE);
    g_source_set_callback(s, release_now, nullptr, nullptr);
    g_source_attach(s, g_main_context_default());
    return s;
  }();
  return source;
}

// The release runs once the loop has gone kQuietUs without a large body.
void schedule_release() {
  gint64 now = g_get_monotonic_time();
  g_last_large_us.store(now);
  if (!g_armed.exchange(true)) g_source_set_ready_time(release_source(), now + kQuietUs);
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
