/*
 * Appends each event with a running number within its kind, then evicts from the oldest end until
 * both limits hold, moving what leaves into the drop totals. The counters per kind are never
 * lowered.
 */
#include "event_record.hh"

namespace thingsim {

RecordedPtr EventRecord::add(const std::string& kind, std::uint64_t app, std::string line,
                             std::string text_line) {
  auto r = std::make_shared<Recorded>();
  r->kind = kind;
  r->app = app;
  r->kind_number = ++counts_[kind];
  r->line = std::move(line);
  r->text_line = std::move(text_line);
  events_.push_back(r);
  bytes_ += r->bytes();
  // With a limit of 100 bytes and 90 held, adding 30 makes 120, so the oldest leave until 100 or
  // less remain. r keeps the new event alive for the caller even if it is evicted here.
  while (!events_.empty() && (events_.size() > limits_.events || bytes_ > limits_.bytes)) {
    const std::size_t size = events_.front()->bytes();
    bytes_ -= size;
    dropped_bytes_ += size;
    dropped_events_++;
    events_.pop_front();
  }
  return r;
}

std::uint64_t EventRecord::count_of(const std::string& kind) const {
  auto it = counts_.find(kind);
  return it == counts_.end() ? 0 : it->second;
}

Json EventRecord::dropped_json(bool note) const {
  Json o = new_object();
  if (note) cJSON_AddStringToObject(o.get(), "kind", "dropped");
  cJSON_AddNumberToObject(o.get(), "events", static_cast<double>(dropped_events_));
  cJSON_AddNumberToObject(o.get(), "bytes", static_cast<double>(dropped_bytes_));
  return o;
}

}  // namespace thingsim
