// The simulated thing service: listens on the "ov_resource" port, answers
// every method as a well-behaved service would, records what applications
// send and sends them request and registration-status events.
//
// Everything runs on the default GMainContext (single thread).
#ifndef THING_SIM_SIM_SERVICE_HH
#define THING_SIM_SIM_SERVICE_HH

#include <glib.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_record.hh"
#include "json_util.hh"
#include "ov_wire.hh"
#include "resource_table.hh"
#include "rpc-port-service.hh"

namespace thingsim {

struct ServiceSettings {
  bool update_ready = false;
  bool reject = false;
  std::vector<std::string> uris;
  std::map<std::int32_t, std::int32_t> fail;  // method id -> forced result
  RecordLimits record;
};

// One connected application.
struct App {
  std::uint64_t id = 0;
  rpcport::Connection* connection = nullptr;
  rpcport::PeerCredentials credentials;
  std::optional<ovwire::Delegate> request_cb;
  std::optional<ovwire::Delegate> reg_status_cb;
  std::uint64_t request_cb_order = 0;  // larger: registered more recently
  std::int64_t connected_since = 0;    // wall clock, microseconds since the epoch
  std::string name;                    // its program's name, as the process gives it; may be ""
};

// A request sent by either front, as the console's history shows it.
struct SentRequest {
  std::int32_t req_id = 0;
  std::uint64_t app = 0;  // the application it went to
  std::int32_t type = 0;
  std::string uri;          // the first 4 KiB
  std::size_t uri_size = 0;
  std::string body;         // the first 16 KiB
  std::size_t body_size = 0;
  std::int64_t sent_at = 0;      // wall clock, microseconds since the epoch
  std::int64_t answered_at = 0;  // 0 while it waits
  int exit_code = -1;       // -1 while it waits for its answer
  std::string error;
  bool result = false;      // the answer's result, once answered
  std::string answer;       // the answer's payload text as it came, when at most 16 KiB
};

// Where the service's changes go (the event lines' readers and the console):
// every recorded event, and every change of the state the console shows
// (applications, settings, history, the record's drops).
class ChangeSink {
 public:
  virtual ~ChangeSink() = default;
  virtual void recorded(const RecordedPtr& event) = 0;
  virtual void state_changed() = 0;
};

// A delegate as the simulator shows it: {"id":..,"sequence":..,"one_shot":..}.
Json delegate_json(const ovwire::Delegate& d);

class SimService {
 public:
  // Outcome of a request: exit code 0 with the answer, or 1 with a reason.
  using RequestDoneFn = std::function<void(int exit_code, const std::string& error, Json answer)>;
  // Why a request was not sent, with the exit code of the command.
  struct Refusal {
    int exit_code = 0;
    std::string why;
  };

  SimService(std::string app_id, ServiceSettings settings, ChangeSink* sink);
  ~SimService();
  SimService(const SimService&) = delete;
  SimService& operator=(const SimService&) = delete;

  // Listens in dir; false with a message when that fails.
  bool start(const std::string& dir, std::string* error);
  std::string socket_path() const;

  ServiceSettings& settings() { return settings_; }
  // Tells the sink that the settings changed.
  void settings_changed() { changed(); }
  const EventRecord& record() const { return record_; }
  const ResourceTable& resources() const { return resources_; }
  const std::map<std::uint64_t, App>& apps() const { return apps_; }
  // The latest requests, oldest first.
  const std::deque<SentRequest>& history() const { return history_; }

  // Sends a request event to application app, or with app 0 to the one that
  // registered a request callback most recently, and calls done once its
  // response arrives, the timeout passes or that application goes away.
  // Returns the request id, or 0 (done not called, nothing remembered) with
  // *refusal saying why: no such application, no request callback (exit 4),
  // an event over the frame limit or a failed send (exit 1).
  std::int32_t send_request(std::uint64_t app, std::int32_t type, const std::string& uri,
                            const std::string& body, double timeout_s, RequestDoneFn done,
                            Refusal* refusal);
  // Forgets a pending request without calling its done function.
  void cancel_request(std::int32_t req_id);
  // Sends a registration-status event to every registered status delegate;
  // the ids of the applications reached.
  std::vector<std::uint64_t> send_registration(bool status);
  // Hangs up every application; how many there were.
  std::size_t disconnect_all();
  // Hangs up one application; false when it is not connected.
  bool disconnect(std::uint64_t app);

 private:
  struct Pending {
    std::uint64_t app = 0;
    guint timeout_source = 0;
    double timeout_s = 0;
    std::string uri;  // the request's, for a response that names none
    RequestDoneFn done;
  };

  App* request_target(std::uint64_t app, std::string* refusal);
  void on_connect(rpcport::Connection& c);
  void on_request(rpcport::Connection& c, rpc_port_parcel_h parcel);
  void on_disconnect(rpcport::Connection& c);
  rpc_port_parcel_h answer(App& app, const ovwire::Request& r, cJSON* event);
  std::int32_t result_for(std::int32_t method) const;
  void complete_response(const ovwire::Request& r, const cJSON* event);
  void remember(std::int32_t req_id, const App& app, std::int32_t type, const std::string& uri,
                const std::string& body);
  void answered(std::int32_t req_id, int exit_code, const std::string& error, bool result = false,
                const std::string* payload = nullptr);
  // Takes a pending request out, its timeout stopped; false when none waits.
  bool take_pending(std::int32_t req_id, RequestDoneFn* done = nullptr);
  void finish_pending(std::int32_t req_id, int exit_code, const std::string& error);
  static gboolean on_request_timeout(gpointer data);
  Json new_event(const char* kind, std::uint64_t app);
  // Records the event (its texts as they came in the text line), updates the
  // resources and tells the sink.
  void record_event(const char* kind, cJSON* event);
  // Adds the JSON text under key, parsed, and keeps the text itself for the text line.
  void add_json_text(cJSON* event, const char* key, const std::string& text);
  void changed() {
    if (sink_) sink_->state_changed();
  }

  std::string app_id_;
  ServiceSettings settings_;
  ChangeSink* sink_;
  std::unique_ptr<rpcport::Service> service_;
  std::map<std::uint64_t, App> apps_;
  EventRecord record_;
  ResourceTable resources_;
  // The texts of the call being recorded, as they came, for its text_line.
  std::vector<std::pair<std::string, std::string>> texts_;
  std::map<std::int32_t, Pending> pending_;
  std::deque<SentRequest> history_;
  std::int32_t next_req_id_ = 1;
  std::uint64_t next_order_ = 1;
  std::uint64_t next_seq_ = 1;
};

}  // namespace thingsim

#endif
