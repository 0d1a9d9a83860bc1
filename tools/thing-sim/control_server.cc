/*
 * Takes one JSON command per connection on a Unix socket and sends the answer lines back, driven
 * by main-loop callbacks. An accepted connection becomes a ControlPeer kept in peers_; on_readable
 * gathers bytes up to a newline, and the line goes through ControlServer::command to the callback
 * given at construction. Answers return through the Peer base into deliver and flush, and what the
 * socket cannot take yet stays in out_. Once the last line is sent or the connection breaks,
 * hang_up closes the descriptor and an idle callback frees the object later.
 */
#include "control_server.hh"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "rpc-port-service.hh"

namespace thingsim {
namespace {

// The longest command: a request whose body fills a frame, in base64.
constexpr std::size_t kMaxLine = (rpcport::kMaxFrameSize / 3 + 1) * 4 + 4096u;

}  // namespace

ControlPeer::ControlPeer(ControlServer* server, Fd fd)
    : Peer(server->registry_), server_(server), fd_(std::move(fd)) {
  // The watch keeps a bare pointer to this object, so the peer must not move, and the watch has to
  // be removed before the peer is freed.
  in_source_ = g_unix_fd_add(fd_.get(), G_IO_IN, &ControlPeer::on_readable, this);
}

ControlPeer::~ControlPeer() {
  if (in_source_) g_source_remove(in_source_);
  if (out_source_) g_source_remove(out_source_);
}

void ControlPeer::deliver(const std::string& line) {
  out_ += line;
  out_ += '\n';
  flush();
}

// Writes what the socket takes now; the rest waits for the socket to drain,
// so a slow reader never blocks the service.
void ControlPeer::flush() {
  while (!out_.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error that ends in hang_up, not a
    // SIGPIPE, which by default kills the process.
    ssize_t n = send(fd_.get(), out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      hang_up();
      return;
    }
    out_.erase(0, static_cast<std::size_t>(n));
  }
  // finish() marks the peer finished before it delivers the last line, so the connection closes
  // only when that line has left out_.
  if (out_.empty() && finished()) {
    hang_up();
  } else if (!out_.empty() && !out_source_) {
    out_source_ = g_unix_fd_add(fd_.get(), G_IO_OUT, &ControlPeer::on_writable, this);
  }
}

void ControlPeer::hang_up() {
  if (!fd_) return;
  // gone_ is set before the on_gone handler runs, so whatever the handler tries to send is dropped
  // and does not re-enter flush.
  mark_gone();
  if (in_source_) g_source_remove(in_source_);
  if (out_source_) g_source_remove(out_source_);
  in_source_ = out_source_ = 0;
  fd_.reset();
  server_->schedule_reap();
}

gboolean ControlPeer::on_writable(gint, GIOCondition, gpointer data) {
  auto* peer = static_cast<ControlPeer*>(data);
  // Returning G_SOURCE_REMOVE ends this watch, so its id is forgotten first: flush can then add a
  // new watch, and hang_up does not remove this one a second time.
  peer->out_source_ = 0;
  peer->flush();  // re-adds the watch while output remains
  return G_SOURCE_REMOVE;
}

gboolean ControlPeer::on_readable(gint fd, GIOCondition, gpointer data) {
  auto* peer = static_cast<ControlPeer*>(data);
  char buf[65536];
  ssize_t n = recv(fd, buf, sizeof(buf), 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  // Zero means the client closed its sending side, which ends the peer even while answers are
  // pending; a client has to keep its side open until the last line.
  if (n <= 0) {
    peer->in_source_ = 0;
    peer->hang_up();
    return G_SOURCE_REMOVE;
  }
  if (peer->got_command_) return G_SOURCE_CONTINUE;  // one command per connection
  // Earlier bytes held no newline, so the search starts at the new ones: with 5 bytes kept, at
  // index 5.
  const std::size_t searched = peer->in_.size();
  peer->in_.append(buf, static_cast<std::size_t>(n));
  std::size_t nl = peer->in_.find('\n', searched);
  if (nl == std::string::npos) {
    if (peer->in_.size() > kMaxLine) peer->finish(2, "the command is longer than any valid one");
    return G_SOURCE_CONTINUE;
  }
  peer->got_command_ = true;
  std::string line = peer->in_.substr(0, nl);
  peer->in_.clear();
  peer->server_->command(*peer, line);
  return G_SOURCE_CONTINUE;
}

ControlServer::ControlServer(PeerRegistry* registry, CommandFn on_command)
    : registry_(registry), on_command_(std::move(on_command)) {}

ControlServer::~ControlServer() {
  // Peers destroyed here do not pass through hang_up, so their on_gone handlers are not called;
  // they still leave the registry, which must outlive this server.
  peers_.clear();
  if (accept_source_) g_source_remove(accept_source_);
  if (reap_source_) g_source_remove(reap_source_);
  // listen_fd_ is set only after listen succeeded, so a socket that belongs to another simulator
  // is not removed.
  if (listen_fd_) unlink(path_.c_str());
}

bool ControlServer::listen(const std::string& path, std::string* error) {
  struct sockaddr_un addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) {
    *error = "control socket path too long: " + path;
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // A socket left by a simulator that died may be replaced; a live one may not.
  if (access(path.c_str(), F_OK) == 0) {
    if (connect_unix(path)) {
      *error = "another simulator is already running (" + path + ")";
      return false;
    }
    unlink(path.c_str());
  }
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // 0777 without 0177 leaves 0600, so there is no moment between bind and chmod when others could
  // connect.
  mode_t old = umask(0177);  // the socket is born 0600
  int rc = bind(fd.get(), reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr));
  int saved = errno;
  umask(old);
  if (rc != 0 || chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), 16) != 0) {
    *error = "cannot listen on " + path + ": " + std::strerror(rc != 0 ? saved : errno);
    // Only a file that this bind created is removed, and after the message is built, since unlink
    // may change errno.
    if (rc == 0) unlink(path.c_str());
    return false;
  }
  path_ = path;
  listen_fd_ = std::move(fd);
  accept_source_ = g_unix_fd_add(listen_fd_.get(), G_IO_IN, &ControlServer::on_accept, this);
  return true;
}

gboolean ControlServer::on_accept(gint fd, GIOCondition, gpointer data) {
  auto* self = static_cast<ControlServer*>(data);
  Fd conn(accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!conn) return G_SOURCE_CONTINUE;
  uid_t uid = 0;
  if (!peer_is_trusted(conn.get(), &uid)) {
    // Said once, without waiting: the stranger's command is never read.
    write_all(conn.get(), "{\"exit\":1,\"error\":\"permission denied: uid " +
                              std::to_string(uid) + " may not command this simulator\"}\n");
    return G_SOURCE_CONTINUE;
  }
  auto peer = std::make_unique<ControlPeer>(self, std::move(conn));
  const std::uint64_t id = peer->id();
  self->peers_[id] = std::move(peer);
  return G_SOURCE_CONTINUE;
}

void ControlServer::command(ControlPeer& peer, const std::string& line) {
  Json cmd = parse(line);
  if (!cJSON_IsObject(cmd.get())) {
    peer.finish(2, "a command is one JSON object on one line");
    return;
  }
  // The parsed command is freed when this returns, so a callback that answers later must copy what
  // it needs.
  on_command_(peer, cmd.get());
}

void ControlServer::schedule_reap() {
  if (!reap_source_) reap_source_ = g_idle_add(&ControlServer::on_reap, this);
}

// Peers are freed from an idle callback, never from inside their own handlers.
gboolean ControlServer::on_reap(gpointer data) {
  auto* self = static_cast<ControlServer*>(data);
  self->reap_source_ = 0;
  for (auto it = self->peers_.begin(); it != self->peers_.end();)
    it = it->second->gone() ? self->peers_.erase(it) : std::next(it);
  return G_SOURCE_REMOVE;
}

}  // namespace thingsim
