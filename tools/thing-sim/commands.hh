// What `serve` does with each command that arrives on the control socket.
#ifndef THING_SIM_COMMANDS_HH
#define THING_SIM_COMMANDS_HH

#include <glib.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "control_server.hh"
#include "sim_service.hh"

namespace thingsim {

class Commands {
 public:
  explicit Commands(SimService* service) : service_(service) {}
  ~Commands();
  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;

  void set_server(ControlServer* server) { server_ = server; }
  void handle(ControlPeer& peer, const cJSON* command);
  // Ends every command still waiting, before the service stops.
  void shutdown();

 private:
  void request(ControlPeer& peer, const cJSON* cmd);
  void registration(ControlPeer& peer, const cJSON* cmd);
  void uris(ControlPeer& peer, const cJSON* cmd);
  void fail(ControlPeer& peer, const cJSON* cmd);
  void events(ControlPeer& peer, const cJSON* cmd);
  void wait(ControlPeer& peer, const cJSON* cmd);
  void status(ControlPeer& peer);
  void disconnect(ControlPeer& peer);
  void add_wait_timeout(std::uint64_t peer, double seconds, const std::string& message);
  void drop_wait_timeout(std::uint64_t peer);

  SimService* service_;
  ControlServer* server_ = nullptr;
  std::map<std::uint64_t, guint> timeouts_;  // peer -> timeout source of its wait
  std::set<std::uint64_t> followers_;         // peers of `events --follow`
};

}  // namespace thingsim

#endif
