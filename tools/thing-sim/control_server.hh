// The control socket of `serve`: a Unix socket (mode 0600) that takes one
// command per connection as a line of JSON and answers with the lines of a
// Peer, each printed by the subcommand, which exits with the last's code.
// Only root or the service's own user may connect (SO_PEERCRED).
#ifndef THING_SIM_CONTROL_SERVER_HH
#define THING_SIM_CONTROL_SERVER_HH

#include <glib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "json_util.hh"
#include "peer.hh"
#include "unix_socket.hh"

namespace thingsim {

class ControlServer;

// One connected subcommand.
class ControlPeer : public Peer {
 public:
  ControlPeer(ControlServer* server, Fd fd);
  ~ControlPeer() override;

 protected:
  void deliver(const std::string& line) override;

 private:
  friend class ControlServer;
  static gboolean on_readable(gint fd, GIOCondition cond, gpointer data);
  static gboolean on_writable(gint fd, GIOCondition cond, gpointer data);
  void flush();
  void hang_up();

  ControlServer* server_;
  Fd fd_;
  guint in_source_ = 0;
  guint out_source_ = 0;
  std::string in_;
  std::string out_;
  bool got_command_ = false;
};

class ControlServer {
 public:
  using CommandFn = std::function<void(Peer& peer, const cJSON* command)>;

  ControlServer(PeerRegistry* registry, CommandFn on_command);
  ~ControlServer();  // closes every peer and removes the socket
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  bool listen(const std::string& path, std::string* error);

 private:
  friend class ControlPeer;
  static gboolean on_accept(gint fd, GIOCondition cond, gpointer data);
  static gboolean on_reap(gpointer data);
  void command(ControlPeer& peer, const std::string& line);
  void schedule_reap();

  PeerRegistry* registry_;
  CommandFn on_command_;
  std::string path_;
  Fd listen_fd_;
  guint accept_source_ = 0;
  guint reap_source_ = 0;
  std::map<std::uint64_t, std::unique_ptr<ControlPeer>> peers_;
};

}  // namespace thingsim

#endif
