// The simulator's record of events: what applications sent, kept for
// `events`, `wait` and the console's replay, within a count and a size; the
// oldest go first, and how many and how much went is counted.
#ifndef THING_SIM_EVENT_RECORD_HH
#define THING_SIM_EVENT_RECORD_HH

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "json_util.hh"

namespace thingsim {

// One recorded event. Shared with the console's page queues, which hold the
// same lines rather than copies.
struct Recorded {
  std::string kind;
  std::uint64_t app = 0;
  std::uint64_t kind_number = 0;  // 1 for the first event of its kind since serve started
  std::string line;               // JSON text the application sent, parsed
  std::string text_line;          // the same, plus that text exactly as it came ("<field>_text")
  std::size_t bytes() const { return line.size() + text_line.size(); }
};
using RecordedPtr = std::shared_ptr<const Recorded>;

struct RecordLimits {
  std::size_t events = 100000;
  std::size_t bytes = 256u * 1024u * 1024u;  // of the events' lines
};

class EventRecord {
 public:
  explicit EventRecord(RecordLimits limits) : limits_(limits) {}

  // Keeps an event (numbered among its kind), then drops the oldest while
  // the record is over a limit: an event larger than the byte limit alone
  // is dropped at once.
  RecordedPtr add(const std::string& kind, std::uint64_t app, std::string line, std::string text_line);
  const std::deque<RecordedPtr>& events() const { return events_; }
  // How many events of kind were recorded since the start, kept or dropped.
  std::uint64_t count_of(const std::string& kind) const;
  std::uint64_t dropped_events() const { return dropped_events_; }
  const RecordLimits& limits() const { return limits_; }
  // {"events":N,"bytes":B}: what was dropped since the start; with note,
  // {"kind":"dropped","events":N,"bytes":B}, the line `events` begins with.
  Json dropped_json(bool note = false) const;

 private:
  RecordLimits limits_;
  std::deque<RecordedPtr> events_;
  std::size_t bytes_ = 0;
  std::uint64_t dropped_events_ = 0;
  std::uint64_t dropped_bytes_ = 0;
  std::map<std::string, std::uint64_t> counts_;
};

}  // namespace thingsim

#endif
