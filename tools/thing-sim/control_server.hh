// The control socket of `serve`: a Unix socket (mode 0600) that takes one
// command per connection as a line of JSON and answers with lines of JSON:
//   {"out":{...}}                  zero or more, each printed by the subcommand
//   {"exit":N,"error":"..."}       last; the subcommand exits with N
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
#include "unix_socket.hh"

namespace thingsim {

class ControlServer;

// One connected subcommand.
class ControlPeer {
 public:
  ControlPeer(ControlServer* server, std::uint64_t id, Fd fd);
  ~ControlPeer();
  ControlPeer(const ControlPeer&) = delete;
  ControlPeer& operator=(const ControlPeer&) = delete;

  std::uint64_t id() const { return id_; }
  // One output line; line is a JSON value printed on one line.
  void send_out(const std::string& line);
  void send_out(const cJSON* item) { send_out(to_line(item)); }
  // The last line; the connection closes once it has been written.
  void finish(int exit_code, const std::string& error = "");
  bool finished() const { return finished_; }

  // Set by a command that keeps the peer waiting: every recorded event, and
  // the peer going away before it has finished.
  // line has the application's JSON text parsed; text_line also has it as it came.
  std::function<void(const std::string& kind, const std::string& line,
                     const std::string& text_line)>
      on_event;
  std::function<void()> on_gone;

 private:
  friend class ControlServer;
  static gboolean on_readable(gint fd, GIOCondition cond, gpointer data);
  static gboolean on_writable(gint fd, GIOCondition cond, gpointer data);
  void queue(const std::string& line);
  void flush();
  void hang_up();

  ControlServer* server_;
  std::uint64_t id_;
  Fd fd_;
  guint in_source_ = 0;
  guint out_source_ = 0;
  std::string in_;
  std::string out_;
  bool got_command_ = false;
  bool finished_ = false;
  bool dead_ = false;
};

class ControlServer {
 public:
  using CommandFn = std::function<void(ControlPeer& peer, const cJSON* command)>;

  explicit ControlServer(CommandFn on_command);
  ~ControlServer();  // closes every peer and removes the socket
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  bool listen(const std::string& path, std::string* error);
  // Hands a recorded event to every peer that waits for events.
  void broadcast(const std::string& kind, const std::string& line, const std::string& text_line);
  ControlPeer* find(std::uint64_t id);

 private:
  friend class ControlPeer;
  static gboolean on_accept(gint fd, GIOCondition cond, gpointer data);
  static gboolean on_reap(gpointer data);
  void command(ControlPeer& peer, const std::string& line);
  void schedule_reap();

  CommandFn on_command_;
  std::string path_;
  Fd listen_fd_;
  guint accept_source_ = 0;
  guint reap_source_ = 0;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::unique_ptr<ControlPeer>> peers_;
};

}  // namespace thingsim

#endif
