// The console's live sockets: each open page gets the state and the event
// log as they change, through a bounded queue of its own, so that a page
// that reads slowly (or not at all) never holds up the service.
//
// Flow control: every message carries a number "n"; the page answers
// {"type":"ack","n":N} once it has handled message N. At most kWindow
// messages are unanswered at a time; what comes meanwhile waits in the
// page's queue, and a page whose queue outgrows kMaxBacklog is closed
// (it reconnects and starts afresh). The queues hold the record's own
// event lines, shared, not copies. At most kMaxPages pages are live at once;
// one more is refused with a close reason. Once a page has gone, the heap is
// trimmed, so that what its queue held goes back to the system. Main-loop thread only.
#ifndef THING_SIM_CONSOLE_LIVE_HH
#define THING_SIM_CONSOLE_LIVE_HH

#include <libsoup/soup.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "event_record.hh"

namespace thingsim {

class LiveHub {
 public:
  static constexpr std::uint64_t kWindow = 4;
  static constexpr std::size_t kBatchBytes = 1024 * 1024;
  static constexpr std::size_t kMaxBacklog = 32u * 1024u * 1024u;
  static constexpr std::size_t kMaxPages = 16;

  LiveHub() = default;
  ~LiveHub();  // closes every page's socket
  LiveHub(const LiveHub&) = delete;
  LiveHub& operator=(const LiveHub&) = delete;

  // A new page: it gets state, then the replayed events (newest last).
  // False, the socket closed with a reason, when kMaxPages are open.
  bool add(SoupWebsocketConnection* conn, const std::string& state, const std::vector<RecordedPtr>& replay,
           std::size_t total);
  // A recorded event for every page.
  void event(const RecordedPtr& event);
  // The latest state for every page (replacing one not yet sent).
  void state(const std::string& state);
  std::size_t pages() const { return clients_.size(); }

 private:
  struct Client {
    LiveHub* hub = nullptr;
    std::uint64_t id = 0;
    SoupWebsocketConnection* conn = nullptr;
    std::deque<RecordedPtr> backlog;  // events not yet sent
    std::size_t backlog_bytes = 0;
    std::string state;  // a state not yet sent, or ""
    bool replay = false;
    std::size_t replay_total = 0;
    std::uint64_t sent = 0;
    std::uint64_t acked = 0;
    gulong message_handler = 0;
    gulong closed_handler = 0;
  };
  static void on_message(SoupWebsocketConnection* conn, gint type, GBytes* message, gpointer data);
  static void on_closed(SoupWebsocketConnection* conn, gpointer data);
  std::vector<std::uint64_t> ids() const;
  Client* find(std::uint64_t id);
  void flush(std::uint64_t id);
  std::string next_message(Client& c);
  void drop(std::uint64_t id, const char* reason);

  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::unique_ptr<Client>> clients_;
};

}  // namespace thingsim

#endif
