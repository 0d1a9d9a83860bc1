// Deadlines for the console's HTTP connections, which libsoup 3's server
// does not keep: a connection that sends nothing for the idle time (before
// its first request or between two) is closed, and so is one whose request
// has begun but not arrived whole, headers and body, within the request
// time. A request being answered, and a connection that became a live
// WebSocket, have no deadline here. Main-loop thread only.
#ifndef THING_SIM_CONSOLE_HTTP_DEADLINES_HH
#define THING_SIM_CONSOLE_HTTP_DEADLINES_HH

#include <libsoup/soup.h>

#include <map>

namespace thingsim {

class HttpDeadlines {
 public:
  HttpDeadlines(SoupServer* server, double idle_s, double request_s);
  ~HttpDeadlines();
  HttpDeadlines(const HttpDeadlines&) = delete;
  HttpDeadlines& operator=(const HttpDeadlines&) = delete;

  // The message's connection has left HTTP: a WebSocket now, or taken from
  // libsoup to be refused and closed. No deadline from here on.
  void released(SoupServerMessage* msg);
  std::size_t watched() const { return conns_.size(); }

 private:
  struct Conn {
    HttpDeadlines* owner = nullptr;
    GSocket* socket = nullptr;  // held
    GSource* readable = nullptr;  // while idle: the first byte of the next request
    guint deadline = 0;
  };
  static void on_started(SoupServer*, SoupServerMessage* msg, gpointer data);
  static void on_read(SoupServer*, SoupServerMessage* msg, gpointer data);
  static void on_finished(SoupServer*, SoupServerMessage* msg, gpointer data);
  static void on_aborted(SoupServer*, SoupServerMessage* msg, gpointer data);
  static gboolean on_readable(GSocket* socket, GIOCondition cond, gpointer data);
  static gboolean on_deadline(gpointer data);
  Conn* conn_of(SoupServerMessage* msg, bool create);
  void wait_idle(Conn& c);
  void wait_request(Conn& c);
  void forget(GSocket* socket);
  static void stop(Conn& c);

  SoupServer* server_;
  guint idle_ms_;
  guint request_ms_;
  gulong handlers_[4] = {};
  std::map<GSocket*, Conn> conns_;
};

}  // namespace thingsim

#endif
