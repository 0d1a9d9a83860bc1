/*
 * Tracks the latest state per application and URI, under limits on entries and on memory. update()
 * releases the entry's old copy, then keep() stores the new one after make_room() has freed space,
 * and unkeep() takes back what keep() charged. Together they hold kept_ equal to the summed text
 * sizes of the stored copies. json() lists the entries, with null for a state that is not held.
 */
#include "resource_table.hh"

namespace thingsim {

void ResourceTable::update(std::uint64_t app, const std::string& uri, const cJSON* payload,
                           std::size_t text_size, const char* last, const std::string& time, std::uint64_t seq) {
  std::map<std::string, Entry>& uris = apps_[app];
  // Only a URI that is new to a full application pushes another one out; an update of a known URI
  // replaces its own entry.
  if (uris.size() >= kMaxPerApp && uris.find(uri) == uris.end()) {
    auto oldest = uris.begin();
    for (auto it = uris.begin(); it != uris.end(); ++it)
      if (it->second.seq < oldest->second.seq) oldest = it;
    unkeep(oldest->second);
    uris.erase(oldest);
  }
  Entry& e = uris[uri];
  // Must come before keep(), which overwrites the state_size that unkeep() subtracts from the
  // total. unkeep() may also set dropped, so the flag is cleared right after.
  unkeep(e);
  e.dropped = false;
  e.seq = seq;
  keep(e, payload, text_size);
  e.time = time;
  e.count++;
  e.last = last;
}

void ResourceTable::forget(std::uint64_t app) {
  auto it = apps_.find(app);
  if (it == apps_.end()) return;
  for (auto& uri : it->second) unkeep(uri.second);
  apps_.erase(it);
}

void ResourceTable::keep(Entry& e, const cJSON* payload, std::size_t text_size) {
  e.state_size = text_size;
  if (!payload) return;
  if (text_size > kMaxState) {
    e.dropped = true;
    return;
  }
  make_room(text_size);
  e.state.reset(cJSON_Duplicate(payload, true));
  if (e.state) kept_ += text_size;
  e.dropped = !e.state;
}

void ResourceTable::unkeep(Entry& e) {
  if (!e.state) return;
  kept_ -= e.state_size;
  e.state.reset();
  e.dropped = true;
}

// Lets the states changed longest ago go until size more fits in the total.
void ResourceTable::make_room(std::size_t size) {
  // With 16 MiB less 10 KiB held and 30 KiB wanted, states go until at least 20 KiB is released.
  // The entry being filled holds no state yet, so it is not picked.
  while (kept_ + size > kMaxKept) {
    Entry* oldest = nullptr;
    for (auto& app : apps_)
      for (auto& uri : app.second)
        if (uri.second.state && (!oldest || uri.second.seq < oldest->seq)) oldest = &uri.second;
    if (!oldest) return;
    unkeep(*oldest);
  }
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
      if (e.dropped)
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
