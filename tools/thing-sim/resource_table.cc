#include "resource_table.hh"

namespace thingsim {

void ResourceTable::update(std::uint64_t app, const std::string& uri, const cJSON* payload,
                           std::size_t text_size, const char* last, const std::string& time, std::uint64_t seq) {
  std::map<std::string, Entry>& uris = apps_[app];
  if (uris.size() >= kMaxPerApp && uris.find(uri) == uris.end()) {
    auto oldest = uris.begin();
    for (auto it = uris.begin(); it != uris.end(); ++it)
      if (it->second.seq < oldest->second.seq) oldest = it;
    uris.erase(oldest);
  }
  Entry& e = uris[uri];
  e.state_size = text_size;
  e.state.reset(payload && text_size <= kMaxState ? cJSON_Duplicate(payload, true) : nullptr);
  e.time = time;
  e.count++;
  e.last = last;
  e.seq = seq;
}

Json ResourceTable::json() const {
  Json list(cJSON_CreateArray());
  for (const auto& app : apps_) {
    for (const auto& uri : app.second) {
      const Entry& e = uri.second;
      Json o = new_object();
      cJSON_AddNumberToObject(o.get(), "app", static_cast<double>(app.first));
      add_text(o.get(), "uri", uri.first);
      add_item(o.get(), "state", Json(e.state ? cJSON_Duplicate(e.state.get(), true) : cJSON_CreateNull()));
      if (e.state_size > kMaxState && !e.state)
        cJSON_AddNumberToObject(o.get(), "state_size", static_cast<double>(e.state_size));
      cJSON_AddStringToObject(o.get(), "time", e.time.c_str());
      cJSON_AddNumberToObject(o.get(), "count", static_cast<double>(e.count));
      cJSON_AddStringToObject(o.get(), "last", e.last);
      cJSON_AddNumberToObject(o.get(), "seq", static_cast<double>(e.seq));
      cJSON_AddItemToArray(list.get(), o.release());
    }
  }
  return list;
}

}  // namespace thingsim
