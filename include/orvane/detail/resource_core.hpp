// orvane-resource for C++: what a Resource holds behind its handle (the C
// resource handle, the application's handlers, the reconnect state), the C
// callbacks that lead into the handlers, and Request, what a request handler
// is given.
#ifndef ORVANE_DETAIL_RESOURCE_CORE_HPP
#define ORVANE_DETAIL_RESOURCE_CORE_HPP

#include <orvane_resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

#include "../error.hpp"
#include "../payload.hpp"
#include "../reconnect.hpp"
#include "glib.hpp"

namespace orvane {

namespace detail {
struct ResourceCore;
}

struct ResourceOptions {
  // Without one, a lost connection stays lost (as in C) and Resource::create
  // fails when the service cannot be reached.
  std::optional<ReconnectPolicy> reconnect;
  // Told of every exception a handler let out (which handler, what()); the
  // binding catches them all before they reach the C library. Without one,
  // a line goes to stderr.
  std::function<void(const char* handler, const char* what)> on_handler_exception;
};

// A request from the cloud, valid only while the request handler runs: copy
// what is needed later (the id and the URI suffice to answer later with
// Resource::send_response).
class Request {
 public:
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  int id() const noexcept { return id_; }
  std::string_view uri() const noexcept { return uri_; }
  // 0 to 3, as the application and its thing service agree on them.
  int type() const noexcept { return type_; }
  // The body; without a tree when it was not JSON (getters find nothing).
  PayloadRef body() const noexcept { return body_; }
  // Answers this request on the connection it came from.
  [[nodiscard]] std::error_code respond(const PayloadAccess& payload, bool result) const noexcept;

 private:
  friend struct detail::ResourceCore;
  Request(detail::ResourceCore* core, int id, const char* uri, int type,
          orvane_payload_h body) noexcept
      : core_(core), id_(id), uri_(uri), type_(type), body_(body) {}

  detail::ResourceCore* core_;
  int id_;
  const char* uri_;
  int type_;
  PayloadRef body_;
};

namespace detail {

// Main loop only, like the C handle it wraps. The Resource owns it; a
// Resource released while one of its handlers runs leaves it to the
// outermost CoreFrame, as the C library does with its own record.
struct ResourceCore {
  using StateHandler = std::function<void(const ConnectionEvent&)>;
  using RequestHandler = std::function<void(const Request&)>;
  using RegistrationHandler = std::function<void(bool registered)>;

  ResourceCore(StateHandler state, ResourceOptions opts)
      : options(std::move(opts)),
        on_state(std::make_shared<StateHandler>(std::move(state))),
        random(static_cast<std::minstd_rand::result_type>(
            std::chrono::steady_clock::now().time_since_epoch().count())) {}

  ResourceOptions options;
  // Handlers are held by shared pointers: a handler replaced or released from
  // inside itself lives on until it returns.
  std::shared_ptr<StateHandler> on_state;
  std::shared_ptr<RequestHandler> on_request;
  std::shared_ptr<RegistrationHandler> on_registration;
  orvane_resource_h handle = nullptr;  // null between attempts
  bool connected = false;
  bool ever_connected = false;
  unsigned attempt = 0;       // reconnection attempts since the service was last reached
  unsigned retry_source = 0;  // GLib timeout of the next attempt, 0 when none
  int busy = 0;               // depth of C callbacks now running for this core
  bool closed = false;        // released by its Resource; freed when busy drops to 0
  std::minstd_rand random;

  // Starts one attempt; the outcome comes through status_cb.
  int connect() noexcept {
    orvane_resource_h h = nullptr;
    int rc = orvane_resource_initialize(&h, &ResourceCore::status_cb, this);
    if (rc == ORVANE_RESOURCE_ERROR_NONE) handle = h;
    return rc;
  }

  // The initialize failures worth another attempt: the service is not
  // running, or (once it has been seen) not installed for a moment, as
  // during its update.
  bool retryable(int rc) const noexcept {
    return rc == ORVANE_RESOURCE_ERROR_SERVICE_UNAVAILABLE ||
           rc == ORVANE_RESOURCE_ERROR_OPERATION_FAILED ||
           (rc == ORVANE_RESOURCE_ERROR_NOT_SUPPORTED && ever_connected);
  }

  void close() noexcept {
    if (retry_source != 0) g_source_remove(std::exchange(retry_source, 0U));
    drop_handle();
    closed = true;
    if (busy == 0) delete this;
  }

  // Safe from inside the handle's own callbacks.
  void drop_handle() noexcept {
    connected = false;
    if (handle) orvane_resource_deinitialize(std::exchange(handle, nullptr));
  }

  void report(const char* handler, const char* what) noexcept {
    try {
      if (options.on_handler_exception) {
        options.on_handler_exception(handler, what);
        return;
      }
    } catch (...) {
      // the reporter threw too: fall back to stderr
    }
    std::fprintf(stderr, "orvane-resource: the %s threw: %s\n", handler, what);
  }

  // Calls fn; whatever it throws stays here.
  template <class Fn>
  void guarded(const char* handler, Fn&& fn) noexcept {
    try {
      fn();
    } catch (const std::exception& e) {
      report(handler, e.what());
    } catch (...) {
      report(handler, "an exception that is not a std::exception");
    }
  }

  // Tells the state handler; false when the Resource was released meanwhile.
  bool emit(ConnectionState state, std::error_code error = {},
            std::chrono::milliseconds retry_in = std::chrono::milliseconds(0)) noexcept {
    std::shared_ptr<StateHandler> fn = on_state;
    if (fn && *fn) {
      ConnectionEvent event{state, attempt, retry_in, error};
      guarded("connection state handler", [&] { (*fn)(event); });
    }
    return !closed;
  }

  std::error_code register_handlers() noexcept {
    std::error_code first;
    if (on_request)
      first = to_error(orvane_resource_set_request_cb(handle, &ResourceCore::request_cb, this));
    if (on_registration) {
      std::error_code e = to_error(orvane_resource_set_cloud_registration_status_cb(
          handle, &ResourceCore::registration_cb, this));
      if (!first) first = e;
    }
    return first;
  }

  void schedule_retry(std::error_code why) noexcept {
    const ReconnectPolicy& policy = *options.reconnect;
    if (policy.max_attempts && attempt >= *policy.max_attempts) {
      emit(ConnectionState::gave_up, why);
      return;
    }
    ++attempt;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::chrono::milliseconds delay = reconnect_delay(policy, attempt, unit(random));
    retry_source = g_timeout_add(static_cast<unsigned int>(delay.count()),
                                 &ResourceCore::retry_cb, this);
    emit(ConnectionState::retrying, why, delay);
  }

  void try_again() noexcept {
    if (!emit(ConnectionState::connecting)) return;
    int rc = connect();
    if (rc == ORVANE_RESOURCE_ERROR_NONE) return;
    if (retryable(rc))
      schedule_retry(to_error(rc));
    else
      emit(ConnectionState::gave_up, to_error(rc));
  }

  void on_connected() noexcept {
    connected = ever_connected = true;
    attempt = 0;
    std::error_code registration = register_handlers();
    emit(ConnectionState::connected, registration);
  }

  // DISCONNECTED or REJECTED. With a policy the handle goes at once (from
  // inside its own callback, which the C library allows) and a new one is
  // made later; without, it stays as in C.
  void on_lost(ConnectionState state) noexcept {
    connected = false;
    if (options.reconnect) drop_handle();
    if (emit(state) && options.reconnect) schedule_retry({});
  }

  static void status_cb(orvane_resource_h, int status, void* self) noexcept;
  static void request_cb(orvane_resource_h, int req_id, const char* uri, int req_type,
                         orvane_payload_h payload, void* self) noexcept;
  static void registration_cb(orvane_resource_h, bool registered, void* self) noexcept;
  static int retry_cb(void* self) noexcept;
};

// Brackets one callback from C or GLib: the core outlives it, whatever the
// handlers do to their Resource.
class CoreFrame {
 public:
  explicit CoreFrame(ResourceCore* core) noexcept : core_(core) { ++core_->busy; }
  ~CoreFrame() {
    if (--core_->busy == 0 && core_->closed) delete core_;
  }
  CoreFrame(const CoreFrame&) = delete;
  CoreFrame& operator=(const CoreFrame&) = delete;

 private:
  ResourceCore* core_;
};

inline void ResourceCore::status_cb(orvane_resource_h, int status, void* self) noexcept {
  auto* core = static_cast<ResourceCore*>(self);
  CoreFrame frame(core);
  if (status == ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED)
    core->on_connected();
  else if (status == ORVANE_RESOURCE_CONNECTION_STATUS_DISCONNECTED)
    core->on_lost(ConnectionState::disconnected);
  else
    core->on_lost(ConnectionState::rejected);
}

inline void ResourceCore::request_cb(orvane_resource_h, int req_id, const char* uri, int req_type,
                                     orvane_payload_h payload, void* self) noexcept {
  auto* core = static_cast<ResourceCore*>(self);
  CoreFrame frame(core);
  std::shared_ptr<RequestHandler> fn = core->on_request;
  if (!fn || !*fn) return;
  const Request request(core, req_id, uri, req_type, payload);
  core->guarded("request handler", [&] { (*fn)(request); });
}

inline void ResourceCore::registration_cb(orvane_resource_h, bool registered,
                                          void* self) noexcept {
  auto* core = static_cast<ResourceCore*>(self);
  CoreFrame frame(core);
  std::shared_ptr<RegistrationHandler> fn = core->on_registration;
  if (fn && *fn) core->guarded("registration handler", [&] { (*fn)(registered); });
}

inline int ResourceCore::retry_cb(void* self) noexcept {
  auto* core = static_cast<ResourceCore*>(self);
  core->retry_source = 0;
  CoreFrame frame(core);
  core->try_again();
  return 0;  // G_SOURCE_REMOVE: each attempt schedules its own successor
}

}  // namespace detail

inline std::error_code Request::respond(const PayloadAccess& payload, bool result) const noexcept {
  if (!core_->handle) return errc::operation_failed;  // the connection is gone
  return detail::to_error(
      orvane_resource_send_response(core_->handle, id_, uri_, payload.c_handle(), result));
}

}  // namespace orvane

#endif  // ORVANE_DETAIL_RESOURCE_CORE_HPP
