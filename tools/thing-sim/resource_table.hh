// The device at a glance: per application, each URI it has answered or
// notified, with its latest state (the payload), when it changed and how
// often. Bounded: so many URIs per application (the one changed longest ago
// goes), each state kept up to a size, and all the states kept together up to
// a total (past it the states changed longest ago go first); a state not kept
// is shown by its size.
#ifndef THING_SIM_RESOURCE_TABLE_HH
#define THING_SIM_RESOURCE_TABLE_HH

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "json_util.hh"

namespace thingsim {

class ResourceTable {
 public:
  static constexpr std::size_t kMaxPerApp = 1000;
  static constexpr std::size_t kMaxState = 64 * 1024;  // of a state's text as it came
  static constexpr std::size_t kMaxKept = 16 * 1024 * 1024;  // of all the states kept

  // A notification ("notify") or a response ("response") of app for uri;
  // payload null when it was not JSON, text_size the size of its text as it
  // came. seq is the event's.
  void update(std::uint64_t app, const std::string& uri, const cJSON* payload, std::size_t text_size,
              const char* last, const std::string& time, std::uint64_t seq);
  // The application has gone.
  void forget(std::uint64_t app);
  // [{"app":N,"uri":"...","state":{...}|null,"time":"...Z","count":N,"last":"notify"|"response","seq":N}],
  // with "state_size" where the state was not kept.
  Json json() const;

 private:
  struct Entry {
    Json state;  // null when not JSON or not kept
    std::size_t state_size = 0;  // of its text as it came
    bool dropped = false;        // JSON, but not kept (too large, or past the total)
    std::string time;
    std::uint64_t count = 0;
    const char* last = "";
    std::uint64_t seq = 0;
  };
  void keep(Entry& e, const cJSON* payload, std::size_t text_size);
  void unkeep(Entry& e);
  void make_room(std::size_t size);

  std::map<std::uint64_t, std::map<std::string, Entry>> apps_;
  std::size_t kept_ = 0;  // text size of the states kept
};

}  // namespace thingsim

#endif
