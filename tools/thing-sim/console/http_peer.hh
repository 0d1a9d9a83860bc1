// A console call over HTTP as the caller of a command: the command's lines
// are gathered into one JSON answer, {"out":[...],"exit":N,"error":"..."},
// sent when the command finishes (a request waits for the application).
#ifndef THING_SIM_CONSOLE_HTTP_PEER_HH
#define THING_SIM_CONSOLE_HTTP_PEER_HH

#include <libsoup/soup.h>

#include <functional>
#include <string>

#include "peer.hh"

namespace thingsim {

class HttpPeer : public Peer {
 public:
  // done is called once the answer is handed to libsoup or the caller has
  // gone; the owner frees the peer later, outside this peer's calls.
  HttpPeer(PeerRegistry* registry, SoupServerMessage* msg, std::function<void(HttpPeer&)> done);
  ~HttpPeer() override;

 protected:
  void deliver(const std::string& line) override;

 private:
  static void on_disconnected(SoupServerMessage* msg, gpointer data);
  static gboolean on_socket(GSocket* socket, GIOCondition cond, gpointer data);
  void caller_gone();
  void release();

  SoupServerMessage* msg_;
  std::function<void(HttpPeer&)> done_;
  gulong disconnected_handler_ = 0;
  GSource* watch_ = nullptr;  // the socket, for the caller hanging up while the message waits
  bool paused_ = false;
  std::string out_;  // the "out" values so far, comma-separated
};

// What a socket that polled readable holds, looked at without reading it:
// the next bytes, its end (or an error), or nothing after all.
enum class Peeked { bytes, end, nothing };
Peeked peek_socket(GSocket* socket);

// Hands a JSON answer to libsoup with its status.
void set_json_response(SoupServerMessage* msg, guint status, const std::string& json);
// Pauses or resumes a message on every libsoup 3.
void pause_message(SoupServerMessage* msg);
void unpause_message(SoupServerMessage* msg);

}  // namespace thingsim

#endif
