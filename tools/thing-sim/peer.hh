// One caller of a control command, whichever front it came through (the
// control socket or the console), and the table of live callers that
// commands answering later look theirs up in.
#ifndef THING_SIM_PEER_HH
#define THING_SIM_PEER_HH

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "event_record.hh"
#include "json_util.hh"

namespace thingsim {

class PeerRegistry;

// Answers a command with lines of JSON:
//   {"out":{...}}                  zero or more
//   {"exit":N,"error":"..."}       last
// Main-loop thread only.
class Peer {
 public:
  Peer(PeerRegistry* registry);
  virtual ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  std::uint64_t id() const { return id_; }
  // One output line; line is a JSON value printed on one line.
  void send_out(const std::string& line);
  void send_out(const cJSON* item) { send_out(to_line(item)); }
  // The last line; the front closes the call once it has been delivered.
  void finish(int exit_code, const std::string& error = "");
  bool finished() const { return finished_; }
  bool gone() const { return gone_; }

  // Set by a command that keeps the peer waiting: every recorded event, and
  // the peer going away before it has finished.
  std::function<void(const Recorded& event)> on_event;
  std::function<void()> on_gone;

 protected:
  // Delivers one line of the answer (without the newline).
  virtual void deliver(const std::string& line) = 0;
  // The caller has hung up: tells a waiting command, once.
  void mark_gone();

 private:
  PeerRegistry* registry_;
  std::uint64_t id_;
  bool finished_ = false;
  bool gone_ = false;
};

// The live peers of both fronts by id. Main-loop thread only.
class PeerRegistry {
 public:
  // Null once the peer has hung up or been freed.
  Peer* find(std::uint64_t id);
  // Hands a recorded event to every peer that waits for events.
  void broadcast(const Recorded& event);

 private:
  friend class Peer;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Peer*> peers_;
};

}  // namespace thingsim

#endif
