// One wake-up source for all the sockets of a service, so that a pass of the
// loop costs the same however many applications are connected: a source per
// socket would make GLib prepare, poll and check every one of them on every
// pass, whichever socket the work is for.
//
// A few sockets sit in the source itself (g_source_add_unix_fd): GLib polls
// them with the rest of the loop and no system call is added. From
// kEpollFrom sockets on they move, once and for good, into an epoll set, and
// only its descriptor is polled: the loop's work no longer grows with the
// set, for one epoll_wait per dispatch.
//
// Not thread-safe: the owner calls it under its own lock.
#ifndef RPC_PORT_READY_SET_HH
#define RPC_PORT_READY_SET_HH

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unique_fd.hh"

namespace rpcport::detail {

class ReadySet {
 public:
  // What a socket is watched for: input and hang-ups, or hang-ups only.
  enum class Watch { kInput, kHangup };
  static constexpr std::size_t kEpollFrom = 16;

  ReadySet() = default;
  ~ReadySet() { detach(); }
  ReadySet(const ReadySet&) = delete;
  ReadySet& operator=(const ReadySet&) = delete;

  // The source, at the default priority on ctx: fn(data) runs whenever a
  // socket is ready, and free_data(data) when the source goes. It may
  // recurse, so it stays in the poll set while it dispatches.
  void attach(GMainContext* ctx, GSourceFunc fn, gpointer data, GDestroyNotify free_data);
  // Watches fd under key (any number the owner chooses); false when it
  // cannot (no memory, or the set is detached).
  bool add(int fd, std::uint64_t key, Watch what);
  // Stops watching fd; before the descriptor is closed.
  void remove(int fd);
  // The keys of up to max sockets ready now, without waiting. Sockets left
  // over stay ready and wake the loop again on its next pass.
  std::size_t take(std::uint64_t* keys, std::size_t max);
  // Destroys the source; add() and take() find nothing from then on.
  void detach();
  bool in_epoll() const { return epoll_.valid(); }

 private:
  struct Entry {
    int fd;
    std::uint64_t key;
    Watch what;
    gpointer tag;  // of g_source_add_unix_fd
  };
  void to_epoll();
  bool epoll_add(int fd, std::uint64_t key, Watch what);

  GSource* source_ = nullptr;
  std::vector<Entry> entries_;  // while the sockets sit in the source itself
  std::size_t cursor_ = 0;      // where take() starts, in turn
  UniqueFd epoll_;              // once they have moved
};

}  // namespace rpcport::detail

#endif  // RPC_PORT_READY_SET_HH
