// The device at a glance: per application, each URI it has answered or
// notified, with its latest state (the payload), when it changed and how
// often. Bounded: so many URIs per application (the one changed longest ago
// goes), each state kept up to a size (a larger one is shown by its size).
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

  // A notification ("notify") or a response ("response") of app for uri;
  // payload null when it was not JSON, text_size the size of its text as it
  // came. seq is the event's.
  void update(std::uint64_t app, const std::string& uri, const cJSON* payload, std::size_t text_size,
              const char* last, const std::string& time, std::uint64_t seq);
  // The application has gone.
  void forget(std::uint64_t app) { apps_.erase(app); }
  // [{"app":N,"uri":"...","state":{...}|null,"time":"...Z","count":N,"last":"notify"|"response","seq":N}],
  // with "state_size" where the state was too large to keep.
  Json json() const;

 private:
  struct Entry {
    Json state;  // null when not JSON or too large
    std::size_t state_size = 0;  // of its text as it came
    std::string time;
    std::uint64_t count = 0;
    const char* last = "";
    std::uint64_t seq = 0;
  };
  std::map<std::uint64_t, std::map<std::string, Entry>> apps_;
};

}  // namespace thingsim

#endif
