// The caller of a control command, and the table of live callers.
#include "peer.hh"

#include <vector>

namespace thingsim {

Peer::Peer(PeerRegistry* registry) : registry_(registry), id_(registry->next_id_++) {
  registry_->peers_[id_] = this;
}

Peer::~Peer() { registry_->peers_.erase(id_); }

void Peer::send_out(const std::string& line) {
  if (finished_ || gone_) return;
  deliver("{\"out\":" + line + "}");
}

void Peer::finish(int exit_code, const std::string& error) {
  if (finished_ || gone_) return;
  finished_ = true;
  on_event = nullptr;
  on_gone = nullptr;
  Json last = new_object();
  cJSON_AddNumberToObject(last.get(), "exit", exit_code);
  if (!error.empty()) cJSON_AddStringToObject(last.get(), "error", error.c_str());
  deliver(to_line(last.get()));
}

void Peer::mark_gone() {
  if (gone_) return;
  gone_ = true;
  // Moved out first: the handler may drop the last reference to itself.
  std::function<void()> told = std::move(on_gone);
  on_event = nullptr;
  on_gone = nullptr;
  if (!finished_ && told) told();
}

Peer* PeerRegistry::find(std::uint64_t id) {
  auto it = peers_.find(id);
  return it == peers_.end() || it->second->gone() ? nullptr : it->second;
}

void PeerRegistry::broadcast(const Recorded& event) {
  std::vector<std::uint64_t> ids;
  for (auto& entry : peers_)
    if (entry.second->on_event) ids.push_back(entry.first);
  // A handler may finish its peer; look each one up again.
  for (std::uint64_t id : ids) {
    Peer* p = find(id);
    if (p && p->on_event) p->on_event(event);
  }
}

}  // namespace thingsim
