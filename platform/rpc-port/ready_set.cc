// The service's one wake-up source: its sockets in the source, or in an
// epoll set that the source watches.
#include "ready_set.hh"

#include <sys/epoll.h>

#include <cerrno>

namespace rpcport::detail {

namespace {

gboolean dispatch(GSource*, GSourceFunc callback, gpointer data) {
  return callback != nullptr ? callback(data) : G_SOURCE_REMOVE;
}

// With neither prepare nor check, GLib finds the source ready when one of
// its descriptors is (GLib 2.36 on).
GSourceFuncs ready_funcs = {nullptr, nullptr, dispatch, nullptr, nullptr, nullptr};

GIOCondition condition_of(ReadySet::Watch what) {
  return static_cast<GIOCondition>(what == ReadySet::Watch::kInput ? G_IO_IN | G_IO_HUP | G_IO_ERR
                                                                   : G_IO_HUP | G_IO_ERR);
}

}  // namespace

void ReadySet::attach(GMainContext* ctx, GSourceFunc fn, gpointer data, GDestroyNotify free_data) {
  source_ = g_source_new(&ready_funcs, sizeof(GSource));
  // Kept in the poll set while dispatched: spares GLib two wake-up writes and
  // a read per dispatch.
  g_source_set_can_recurse(source_, TRUE);
  g_source_set_callback(source_, fn, data, free_data);
  g_source_attach(source_, ctx);
}

bool ReadySet::add(int fd, std::uint64_t key, Watch what) {
  if (source_ == nullptr) return false;
  if (!in_epoll() && entries_.size() + 1 >= kEpollFrom) to_epoll();
  if (in_epoll()) return epoll_add(fd, key, what);
  entries_.push_back(Entry{fd, key, what, g_source_add_unix_fd(source_, fd, condition_of(what))});
  return true;
}

bool ReadySet::epoll_add(int fd, std::uint64_t key, Watch what) {
  struct epoll_event ev = {};
  // Hang-ups and errors are reported whatever is asked for.
  ev.events = what == Watch::kInput ? static_cast<std::uint32_t>(EPOLLIN) : 0u;
  ev.data.u64 = key;
  return ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) == 0;
}

// Every socket out of the source into a new epoll set; where the set cannot
// take them all they stay, and GLib keeps polling each of them.
void ReadySet::to_epoll() {
  epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
  for (const Entry& e : entries_) {
    if (!epoll_.valid() || !epoll_add(e.fd, e.key, e.what)) {
      epoll_.reset();  // the set goes with its descriptor
      return;
    }
  }
  for (const Entry& e : entries_) g_source_remove_unix_fd(source_, e.tag);
  entries_.clear();
  g_source_add_unix_fd(source_, epoll_.get(), G_IO_IN);
}

void ReadySet::remove(int fd) {
  if (source_ == nullptr) return;
  if (in_epoll()) {
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    return;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].fd != fd) continue;
    g_source_remove_unix_fd(source_, entries_[i].tag);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

std::size_t ReadySet::take(std::uint64_t* keys, std::size_t max) {
  if (source_ == nullptr || max == 0) return 0;
  if (in_epoll()) {
    struct epoll_event ready[64];
    int n;
    do {
      n = ::epoll_wait(epoll_.get(), ready, static_cast<int>(max < 64 ? max : 64), 0);
    } while (n < 0 && errno == EINTR);
    for (int i = 0; i < n; ++i) keys[i] = ready[i].data.u64;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  // From a cursor that moves on, so no socket waits behind others for long.
  std::size_t found = 0, count = entries_.size();
  for (std::size_t i = 0; i < count && found < max; ++i) {
    const Entry& e = entries_[(cursor_ + i) % count];
    if (g_source_query_unix_fd(source_, e.tag) != 0) keys[found++] = e.key;
  }
  if (count > 0) cursor_ = (cursor_ + 1) % count;
  return found;
}

void ReadySet::detach() {
  if (source_ == nullptr) return;
  g_source_destroy(source_);
  g_source_unref(source_);
  source_ = nullptr;
  entries_.clear();
  epoll_.reset();
}

}  // namespace rpcport::detail
