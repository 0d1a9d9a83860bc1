// A scripted thing service for tests: it listens under the thing service's
// application id and the port "ov_resource" in a private runtime directory,
// on its own thread and GMainContext, and answers as its script says.
#ifndef ORVANE_TEST_FAKE_SERVICE_HH
#define ORVANE_TEST_FAKE_SERVICE_HH

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ov_wire.hh"

namespace orvane_test {

// Runs the default main context (where the library's events arrive) until
// pred() holds or timeout_ms has passed; returns pred(). The default is a
// backstop for a loaded machine: a wait that succeeds ends at once.
bool run_default_loop_until(const std::function<bool()>& pred, int timeout_ms = 10000);
// Runs the default main context for about ms milliseconds.
void run_default_loop_for(int ms);

// n request events (req_id 0 to n-1, on uri, with body) as the callback port
// carries them, frame after frame: what send_raw_callback takes for a flood.
std::string request_event_frames(const ovwire::Delegate& d, int n, const std::string& uri,
                                 const std::string& body);

class FakeService {
 public:
  // How the service behaves. Every setter below may be called at any time,
  // from the test's thread; it applies from the next connection or request.
  enum class Answer {
    kNormal,       // one reply per request
    kNever,        // read the request, never reply
    kHangUp,       // read the request, then close the connection
    kGarbage,      // reply with a frame whose bytes are not a parcel
    kSkipThenReply, // first two parcels starting with 1 and 7, then the reply
    kChatter,       // read the request, then a parcel starting with 1 on the main
                    // port every 50 ms, never the reply
    kTwice          // the reply, then the same reply again, unasked
  };

  // Creates a private runtime directory, points RPC_PORT_RUNTIME_DIR at it,
  // marks the service's package installed (PACKAGE_INFO_DIR) and listens.
  // With listen == false the directory exists but no service listens there.
  explicit FakeService(bool listen = true);
  ~FakeService();  // stops the thread, removes the directory, restores the environment
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  void set_reject(bool reject);
  // Take the handshake and never send a verdict.
  void set_never_decide(bool never);
  void set_update_ready(bool update_ready);
  void set_answer(Answer answer);
  void set_result(std::int32_t method, std::int32_t result);  // int32 result of that method (default 0)
  void set_uris(const std::vector<std::string>& uris);
  void set_package_installed(bool installed);
  // The reply to each request, computed on the service's thread (overrides the above when set).
  void set_reply_fn(std::function<rpc_port_parcel_h(const ovwire::Request&)> fn);

  const std::string& runtime_dir() const;

  // What clients sent, decoded, in arrival order (thread-safe copies).
  std::vector<ovwire::Request> requests() const;
  std::vector<ovwire::Request> requests(std::int32_t method) const;
  void clear_requests();
  // Waits for the n-th request (counting from the start or the last clear),
  // running the default main context meanwhile.
  bool wait_for_requests(std::size_t n, int timeout_ms = 10000);
  // Number of clients accepted so far / connected now.
  int accepted_count() const;
  int connected_count() const;

  // Events to every connected client, on the callback port.
  void send_request_event(const ovwire::Delegate& d, std::int32_t req_id, const std::string& uri,
                          std::int32_t req_type, const std::string& body);
  void send_reg_status_event(const ovwire::Delegate& d, bool status);
  void send_event(rpc_port_parcel_h parcel);                  // takes the parcel
  void send_raw_callback(const std::string& bytes);           // no framing
  void send_raw_main(const std::string& bytes);               // no framing
  void send_main(rpc_port_parcel_h parcel);                   // unasked, on the main port; takes the parcel
  // The delegate the last set_request_cb / set_cloud_reg_status_cb named.
  ovwire::Delegate last_request_delegate() const;
  ovwire::Delegate last_reg_status_delegate() const;
  // Hangs up every connection.
  void close_clients();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane_test

#endif
