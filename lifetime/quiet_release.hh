// How long memory kept for the next large piece of work lives: until a main
// loop has gone a moment without such work. A dormant source at idle
// priority runs a release once the loop has been quiet for a set time since
// the last touch, so a stream of large work keeps its memory and a burst
// gives it back once, at its end. Arming the source costs the loop a wake-up
// (GLib signals the context when a ready time changes), so it is armed once
// per burst, not once per touch. At rest nothing wakes.
#ifndef ORVANE_LIFETIME_QUIET_RELEASE_HH
#define ORVANE_LIFETIME_QUIET_RELEASE_HH

#include <glib.h>

#include <atomic>

namespace lifetime {

class QuietRelease {
 public:
  // Attaches the source to ctx; release runs on the thread that iterates it.
  QuietRelease(GMainContext* ctx, gint64 quiet_us, void (*release)())
      : source_(g_source_new(&funcs_, sizeof(Source))), quiet_us_(quiet_us), release_(release) {
    reinterpret_cast<Source*>(source_)->self = this;
    g_source_set_priority(source_, G_PRIORITY_DEFAULT_IDLE);
    g_source_attach(source_, ctx);
  }
  ~QuietRelease() {
    if (!g_source_is_destroyed(source_)) g_source_destroy(source_);
    g_source_unref(source_);
  }
  QuietRelease(const QuietRelease&) = delete;
  QuietRelease& operator=(const QuietRelease&) = delete;

  // Large work was just done: the release runs once the loop has gone the
  // quiet time without another touch. Any thread.
  void touch() {
    gint64 now = g_get_monotonic_time();
    last_us_.store(now);
    if (!armed_.exchange(true)) g_source_set_ready_time(source_, now + quiet_us_);
  }
  GMainContext* context() const { return g_source_get_context(source_); }
  // Its context has gone, and the source with it.
  bool gone() const { return g_source_is_destroyed(source_); }
  // The release is running now, on this thread.
  bool running() const { return g_main_current_source() == source_; }

 private:
  struct Source {
    GSource base;
    QuietRelease* self;
  };

  // Ready once, at its ready time; dormant (never polled for) in between.
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    g_source_set_ready_time(source, -1);
    reinterpret_cast<Source*>(source)->self->due();
    return G_SOURCE_CONTINUE;
  }

  // The quiet time after the touch that armed it is over: released when no
  // touch came since, else armed again for the quiet time after the last.
  void due() {
    armed_.store(false);
    gint64 at = last_us_.load() + quiet_us_;
    if (g_get_monotonic_time() < at) {
      if (!armed_.exchange(true)) g_source_set_ready_time(source_, at);
      return;
    }
    release_();
  }

  static inline GSourceFuncs funcs_ = {nullptr, nullptr, dispatch, nullptr, nullptr, nullptr};
  GSource* source_;
  const gint64 quiet_us_;
  void (*const release_)();
  std::atomic<gint64> last_us_{0};
  std::atomic<bool> armed_{false};
};

}  // namespace lifetime

#endif  // ORVANE_LIFETIME_QUIET_RELEASE_HH
