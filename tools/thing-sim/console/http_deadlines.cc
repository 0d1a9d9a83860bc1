// The console's HTTP deadlines, kept per connection from libsoup's signals:
// "request-started" comes when a connection is accepted, and on a kept
// connection when its next request begins; "request-read" once a request
// is whole; "request-finished" once it is answered.
#include "http_deadlines.hh"

#include <sys/ioctl.h>

#include "http_peer.hh"

namespace thingsim {
namespace {

constexpr char kLive[] = "orvane-thing-sim-live";

guint ms_of(double seconds) { return static_cast<guint>(seconds * 1000.0 + 0.5); }

}  // namespace

HttpDeadlines::HttpDeadlines(SoupServer* server, double idle_s, double request_s)
    : server_(server), idle_ms_(ms_of(idle_s)), request_ms_(ms_of(request_s)) {
  handlers_[0] = g_signal_connect(server, "request-started", G_CALLBACK(on_started), this);
  handlers_[1] = g_signal_connect(server, "request-read", G_CALLBACK(on_read), this);
  handlers_[2] = g_signal_connect(server, "request-finished", G_CALLBACK(on_finished), this);
  handlers_[3] = g_signal_connect(server, "request-aborted", G_CALLBACK(on_aborted), this);
}

HttpDeadlines::~HttpDeadlines() {
  for (gulong h : handlers_) g_signal_handler_disconnect(server_, h);
  for (auto& entry : conns_) {
    stop(entry.second);
    g_object_unref(entry.second.socket);
  }
}

void HttpDeadlines::stop(Conn& c) {
  if (c.readable) {
    g_source_destroy(c.readable);
    g_source_unref(c.readable);
    c.readable = nullptr;
  }
  if (c.deadline) g_source_remove(c.deadline);
  c.deadline = 0;
}

HttpDeadlines::Conn* HttpDeadlines::conn_of(SoupServerMessage* msg, bool create) {
  GSocket* socket = soup_server_message_get_socket(msg);
  if (!socket || g_object_get_data(G_OBJECT(socket), kLive)) return nullptr;
  auto it = conns_.find(socket);
  if (it != conns_.end()) return &it->second;
  if (!create) return nullptr;
  Conn& c = conns_[socket];
  c.owner = this;
  c.socket = static_cast<GSocket*>(g_object_ref(socket));
  return &c;
}

// Nothing is being read: the connection may wait the idle time for a byte.
void HttpDeadlines::wait_idle(Conn& c) {
  stop(c);
  c.readable = g_socket_create_source(c.socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
  g_source_set_callback(c.readable, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&on_readable)), &c,
                        nullptr);
  // Before libsoup's own source, which would read the byte away first.
  g_source_set_priority(c.readable, G_PRIORITY_HIGH);
  g_source_attach(c.readable, nullptr);
  c.deadline = g_timeout_add(idle_ms_, on_deadline, &c);
}

// A request has begun: it has the request time to come whole.
void HttpDeadlines::wait_request(Conn& c) {
  stop(c);
  c.deadline = g_timeout_add(request_ms_, on_deadline, &c);
}

void HttpDeadlines::on_started(SoupServer*, SoupServerMessage* msg, gpointer data) {
  auto* self = static_cast<HttpDeadlines*>(data);
  const bool known = self->conn_of(msg, false) != nullptr;
  Conn* c = self->conn_of(msg, true);
  if (!c) return;
  // A new connection may have sent its request's first bytes already (libsoup
  // reads them at once, before any source of the loop could see them); on a
  // kept one the request has begun, unless its first byte was seen (its
  // deadline then runs on).
  int waiting = 0;
  if (!known && (ioctl(g_socket_get_fd(c->socket), FIONREAD, &waiting) != 0 || waiting == 0))
    self->wait_idle(*c);
  else if (!known || c->readable)
    self->wait_request(*c);
}

void HttpDeadlines::on_read(SoupServer*, SoupServerMessage* msg, gpointer data) {
  if (Conn* c = static_cast<HttpDeadlines*>(data)->conn_of(msg, false)) stop(*c);
}

void HttpDeadlines::on_finished(SoupServer*, SoupServerMessage* msg, gpointer data) {
  auto* self = static_cast<HttpDeadlines*>(data);
  if (Conn* c = self->conn_of(msg, false)) self->wait_idle(*c);
}

void HttpDeadlines::on_aborted(SoupServer*, SoupServerMessage* msg, gpointer data) {
  if (GSocket* socket = soup_server_message_get_socket(msg)) static_cast<HttpDeadlines*>(data)->forget(socket);
}

void HttpDeadlines::released(SoupServerMessage* msg) {
  GSocket* socket = soup_server_message_get_socket(msg);
  if (!socket) return;
  forget(socket);
  g_object_set_data(G_OBJECT(socket), kLive, GINT_TO_POINTER(1));
}

// The first byte of a request, or the end of the connection.
gboolean HttpDeadlines::on_readable(GSocket* socket, GIOCondition, gpointer data) {
  auto* c = static_cast<Conn*>(data);
  const Peeked peeked = peek_socket(socket);
  if (peeked == Peeked::nothing) return G_SOURCE_CONTINUE;
  g_source_unref(c->readable);
  c->readable = nullptr;  // this source ends by returning false
  if (peeked == Peeked::end) {
    c->owner->forget(socket);  // libsoup closes it
    return G_SOURCE_REMOVE;
  }
  c->owner->wait_request(*c);
  return G_SOURCE_REMOVE;
}

// Past its deadline: shut down, so that libsoup reads the end and lets it go.
gboolean HttpDeadlines::on_deadline(gpointer data) {
  auto* c = static_cast<Conn*>(data);
  c->deadline = 0;  // this source ends by returning false
  g_socket_shutdown(c->socket, TRUE, TRUE, nullptr);
  c->owner->forget(c->socket);
  return G_SOURCE_REMOVE;
}

void HttpDeadlines::forget(GSocket* socket) {
  auto it = conns_.find(socket);
  if (it == conns_.end()) return;
  stop(it->second);
  g_object_unref(it->second.socket);
  conns_.erase(it);
}

}  // namespace thingsim
