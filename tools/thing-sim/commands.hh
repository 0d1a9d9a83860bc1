// What `serve` does with each command, from the control socket or the
// console: the one implementation of every operation on the service.
#ifndef THING_SIM_COMMANDS_HH
#define THING_SIM_COMMANDS_HH

#include <glib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "peer.hh"
#include "sim_service.hh"

namespace thingsim {

class Commands {
 public:
  Commands(SimService* service, PeerRegistry* peers) : service_(service), peers_(peers) {}
  ~Commands();
  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;

  void handle(Peer& peer, const cJSON* command);
  // The status command's lines: the service's settings, then each application.
  Json service_json() const;
  static Json app_json(const App& a);
  // Ends every command still waiting, before the service stops.
  void shutdown();

 private:
  void request(Peer& peer, const cJSON* cmd);
  void registration(Peer& peer, const cJSON* cmd);
  void uris(Peer& peer, const cJSON* cmd);
  void fail(Peer& peer, const cJSON* cmd);
  void events(Peer& peer, const cJSON* cmd);
  void wait(Peer& peer, const cJSON* cmd);
  void status(Peer& peer);
  void disconnect(Peer& peer, const cJSON* cmd);
  void update_ready(Peer& peer, const cJSON* cmd);
  void add_wait_timeout(std::uint64_t peer, double seconds, const std::string& message);
  void drop_wait_timeout(std::uint64_t peer);

  SimService* service_;
  PeerRegistry* peers_;
  std::map<std::uint64_t, guint> timeouts_;  // peer -> timeout source of its wait
  std::set<std::uint64_t> followers_;         // peers of `events --follow`
};

}  // namespace thingsim

#endif
