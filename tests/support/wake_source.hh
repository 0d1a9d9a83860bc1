// A source that runs work on a context's own thread when any thread wakes
// it: the way tests hand work to a service thread.
#ifndef ORVANE_TEST_WAKE_SOURCE_HH
#define ORVANE_TEST_WAKE_SOURCE_HH

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace orvane_test {

// Made before the context's thread starts and freed after it stops. A source
// allocated on one thread and freed by GLib on another, as each
// g_main_context_invoke does, is a race to ThreadSanitizer, which cannot see
// GLib's locks; waking this one allocates nothing. The queue is under our
// own mutex for the same reason.
class WakeSource {
 public:
  explicit WakeSource(GMainContext* ctx) : ctx_(ctx), source_(g_source_new(&funcs_, sizeof(GSource))) {
    g_source_set_callback(source_, nullptr, this, nullptr);
    g_source_attach(source_, ctx);
  }
  ~WakeSource() {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  WakeSource(const WakeSource&) = delete;
  WakeSource& operator=(const WakeSource&) = delete;

  // Runs fn on the context's thread and waits until it has run; at once when
  // called from that thread.
  void run(std::function<void()> fn) {
    if (g_main_context_is_owner(ctx_)) return fn();
    Job job{std::move(fn), false};
    std::unique_lock<std::mutex> lock(mu_);
    jobs_.push_back(&job);
    g_source_set_ready_time(source_, 0);
    done_.wait(lock, [&] { return job.done; });
  }

 private:
  struct Job {
    std::function<void()> fn;
    bool done;
  };

  void drain() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!jobs_.empty()) {
      Job* job = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      job->fn();
      lock.lock();
      job->done = true;
      done_.notify_all();
    }
  }

  static gboolean dispatch(GSource* s, GSourceFunc, gpointer self) {
    g_source_set_ready_time(s, -1);
    static_cast<WakeSource*>(self)->drain();
    return G_SOURCE_CONTINUE;
  }

  static inline GSourceFuncs funcs_ = {nullptr, nullptr, &WakeSource::dispatch, nullptr, nullptr, nullptr};
  GMainContext* ctx_;
  GSource* source_;
  std::mutex mu_;
  std::condition_variable done_;
  std::deque<Job*> jobs_;
};

}  // namespace orvane_test

#endif
