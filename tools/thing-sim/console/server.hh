// The desk console: `serve --http` serves a web page, its JSON API and a
// live WebSocket on the main loop the service runs, with libsoup 3. Every
// call goes through Commands, the operations the control socket uses.
//
//   GET  /                the page (its script and style beside it)
//   GET  /api/state       the service, the applications, the request history
//   POST /api/command     a command as JSON; the answer when it finishes
//   GET  /api/live        WebSocket: the state and the event log, live
//
// Every request must name the served address in Host, come from no page or
// from this one (Origin) and carry the access token. Main-loop thread only.
#ifndef THING_SIM_CONSOLE_SERVER_HH
#define THING_SIM_CONSOLE_SERVER_HH

#include <libsoup/soup.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "commands.hh"
#include "http_address.hh"
#include "http_deadlines.hh"
#include "http_peer.hh"
#include "live.hh"
#include "sim_service.hh"

namespace thingsim {

class ConsoleServer {
 public:
  ConsoleServer(SimService* service, Commands* commands, PeerRegistry* peers);
  ~ConsoleServer();
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;

  // Listens on the address with a new random token, or with the token given
  // (checked by the caller); false with a message when that fails.
  bool listen(const ConsoleOptions& options, std::string* error);
  // The page's address with the token: http://ADDR:PORT/?token=...
  std::string url() const;

  // Every recorded event, for the pages.
  void recorded(const RecordedPtr& event);
  // The applications, the settings or the history changed: the pages get the new state.
  void state_changed();
  // The state as the API and the pages see it.
  Json state_json() const;

 private:
  static void on_early(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                       gpointer data);
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                         gpointer data);
  static void on_websocket(SoupServer*, SoupServerMessage* msg, const char* path,
                           SoupWebsocketConnection* conn, gpointer data);
  static gboolean on_flush_state(gpointer data);
  static gboolean on_dropped(gpointer data);
  static gboolean on_reap(gpointer data);
  // Why a request is refused ("" when it is not), with the status to answer.
  std::string refusal(SoupServerMessage* msg, GHashTable* query, guint* status) const;
  void serve_page(SoupServerMessage* msg, const char* path);
  void command(SoupServerMessage* msg);

  SimService* service_;
  Commands* commands_;
  PeerRegistry* peers_;
  SoupServer* server_ = nullptr;
  std::unique_ptr<HttpDeadlines> deadlines_;
  HttpAddress at_;
  unsigned port_ = 0;
  std::string token_;
  LiveHub live_;
  guint state_source_ = 0;
  guint dropped_source_ = 0;
  std::uint64_t dropped_shown_ = 0;  // the record's drops the pages were last told of
  guint reap_source_ = 0;
  std::map<std::uint64_t, std::unique_ptr<HttpPeer>> calls_;
  std::map<std::uint64_t, std::unique_ptr<HttpPeer>> done_calls_;
};

}  // namespace thingsim

#endif
