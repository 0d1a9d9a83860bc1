// orvane-resource for C++: what a Resource holds behind its handle (the C
// resource handle, the application's handlers, the reconnect state) and the
// C callbacks that lead into the handlers.
#ifndef ORVANE_DETAIL_RESOURCE_CORE_HPP
#define ORVANE_DETAIL_RESOURCE_CORE_HPP

#include "cxx17.hpp"
#if ORVANE_CXX17

#include <orvane_resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "../error.hpp"
#include "../payload.hpp"
#include "../reconnect.hpp"
#include "../request.hpp"
#include "glib.hpp"

namespace orvane {

struct ResourceOptions {
  // Without one, a lost connection stays lost (as in C) and Resource::create
  // fails when the service cannot be reached.
  std::optional<ReconnectPolicy> reconnect;
  // Told of every exception a handler let out: which handler, and the
  // exception itself (std::rethrow_exception gives it back). The binding
  // catches them all before they reach the C library. Without one, or when
  // it throws too, a line goes to stderr.
  std::function<void(const char* handler, std::exception_ptr error)> on_handler_exception;
};

namespace detail {

// One kind of handler: the callable the application set, whether the C
// callback that leads to it is registered on the current connection, and a
// count of the changes (for Registration).
template <class Handler>
struct HandlerSlot {
  std::shared_ptr<Handler> fn;  // a handler replaced from inside itself lives until it returns
  bool registered = false;
  unsigned generation = 0;
};

enum class HandlerKind { request, registration };

// Main loop only, like the C handle it wraps. One reference count keeps it,
// as the C library keeps its own record: the Resource's reference, and one
// per callback from C or GLib running for it (CoreRef). A Resource released
// while one of its handlers runs marks the core closed and drops its
// reference; the last holder frees.
struct ResourceCore {
  using StateHandler = std::function<void(const ConnectionEvent&)>;
  using RequestHandler = std::function<void(Request&&)>;
  using RegistrationHandler = std::function<void(bool registered)>;

  ResourceCore(StateHandler state, ResourceOptions opts)
      : options(std::move(opts)),
        on_state(std::make_shared<StateHandler>(std::move(state))),
        random(static_cast<std::minstd_rand::result_type>(
            std::chrono::steady_clock::now().time_since_epoch().count())) {}

  // The C library keeps one request and one registration callback per
  // process, so one Resource lives at a time: this one.
  static ResourceCore*& live() noexcept {
    static ResourceCore* core = nullptr;
    return core;
  }

  ResourceOptions options;
  std::shared_ptr<StateHandler> on_state;
  HandlerSlot<RequestHandler> request;
  HandlerSlot<RegistrationHandler> registration;
  orvane_resource_h handle = nullptr;  // null between attempts
  std::shared_ptr<Link> link;          // the current connection's, what requests answer on
  // Null once the Resource let go: what a Registration checks first.
  std::shared_ptr<ResourceCore*> anchor = std::make_shared<ResourceCore*>(this);
  bool connected = false;
  bool ever_connected = false;
  unsigned attempt = 0;       // reconnection attempts since the service was last reached
  unsigned retry_source = 0;  // GLib timeout of the next attempt, 0 when none
  int refs = 1;               // the Resource's and each running callback's
  bool closed = false;        // released by its Resource: no handler is called any more
  std::minstd_rand random;

  // Starts one attempt; the outcome comes through status_cb.
  int connect() noexcept {
    orvane_resource_h h = nullptr;
    int rc = orvane_resource_initialize(&h, &ResourceCore::status_cb, this);
    if (rc != ORVANE_RESOURCE_ERROR_NONE) return rc;
    handle = h;
    try {
      link = std::make_shared<Link>();
      link->handle = h;
    } catch (...) {
      drop_handle();
      return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
    }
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
    if (retry_source != 0) (g_source_remove)(std::exchange(retry_source, 0U));
    drop_handle();
    closed = true;
    *anchor = nullptr;
    if (live() == this) live() = nullptr;
    release();  // the Resource's
  }

  void hold() noexcept { ++refs; }
  void release() noexcept {
    if (--refs == 0) delete this;
  }

  // Safe from inside the handle's own callbacks. Requests of the connection
  // answer nothing from here on.
  void drop_handle() noexcept {
    connected = false;
    request.registered = registration.registered = false;
    if (link) std::exchange(link, nullptr)->handle = nullptr;
    if (handle) orvane_resource_deinitialize(std::exchange(handle, nullptr));
  }

  void report(const char* handler, std::exception_ptr error) noexcept {
    try {
      if (options.on_handler_exception) {
        options.on_handler_exception(handler, error);
        return;
      }
    } catch (...) {
      // the reporter threw too: fall back to stderr
    }
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orvane-resource: the %s threw: %s\n", handler, e.what());
    } catch (...) {
      std::fprintf(stderr, "orvane-resource: the %s threw: %s\n", handler,
                   "an exception that is not a std::exception");
    }
  }

  // Calls fn; whatever it throws stays here.
  template <class Fn>
  void guarded(const char* handler, Fn&& fn) noexcept {
    try {
      fn();
    } catch (...) {
      report(handler, std::current_exception());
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

  // ---- Registering the handlers ----

  std::error_code register_c(HandlerKind kind) noexcept {
    if (kind == HandlerKind::request)
      return to_error(orvane_resource_set_request_cb(handle, &ResourceCore::request_cb, this));
    return to_error(orvane_resource_set_cloud_registration_status_cb(
        handle, &ResourceCore::registration_cb, this));
  }
  std::error_code unset_c(HandlerKind kind) noexcept {
    if (kind == HandlerKind::request) return to_error(orvane_resource_unset_request_cb(handle));
    return to_error(orvane_resource_unset_cloud_registration_status_cb(handle));
  }

  // The C callback is the same whatever the handler, so a handler replaces
  // another without asking the service again: a service that would refuse
  // the call cannot leave the application without the earlier one. The
  // service is asked only when nothing is registered on this connection; when
  // it refuses (or the connection has gone), the earlier handler stays, kept
  // for the next connection.
  template <class Handler>
  std::error_code set(HandlerKind kind, HandlerSlot<Handler>& slot, Handler handler) {
    if (!handler) return unset(kind, slot);
    if (connected && !slot.registered) {
      if (std::error_code e = register_c(kind)) return e;
      slot.registered = true;
    }
    slot.fn = std::make_shared<Handler>(std::move(handler));
    ++slot.generation;
    return {};
  }

  // Forgets the handler whatever the service answers to the unregistration.
  template <class Handler>
  std::error_code unset(HandlerKind kind, HandlerSlot<Handler>& slot) noexcept {
    slot.fn.reset();
    ++slot.generation;
    if (!std::exchange(slot.registered, false) || !handle) return {};
    return unset_c(kind);
  }

  std::error_code unset(HandlerKind kind) noexcept {
    return kind == HandlerKind::request ? unset(kind, request) : unset(kind, registration);
  }
  unsigned generation(HandlerKind kind) const noexcept {
    return kind == HandlerKind::request ? request.generation : registration.generation;
  }

  // On a new connection: the handlers the application has set.
  std::error_code register_handlers() noexcept {
    std::error_code first;
    auto one = [&](HandlerKind kind, bool wanted, bool& registered) {
      if (!wanted) return;
      std::error_code e = register_c(kind);
      registered = !e;
      if (!first) first = e;
    };
    one(HandlerKind::request, request.fn != nullptr, request.registered);
    one(HandlerKind::registration, registration.fn != nullptr, registration.registered);
    return first;
  }

  // ---- Connecting again ----

  void schedule_retry(std::error_code why) noexcept {
    const ReconnectPolicy& policy = *options.reconnect;
    if (policy.max_attempts && attempt >= *policy.max_attempts) {
      emit(ConnectionState::gave_up, why);
      return;
    }
    ++attempt;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::chrono::milliseconds delay = reconnect_delay(policy, attempt, unit(random));
    retry_source = (g_timeout_add)(static_cast<unsigned int>(delay.count()),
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
    std::error_code registered = register_handlers();
    if (emit(ConnectionState::connected, registered)) attempt = 0;  // the next loss counts from 1
  }

  // DISCONNECTED or REJECTED. With a policy the handle goes at once (from
  // inside its own callback, which the C library allows) and a new one is
  // made later; without, it stays as in C.
  void on_lost(ConnectionState state) noexcept {
    connected = false;
    if (options.reconnect) drop_handle();
    if (emit(state) && options.reconnect) schedule_retry({});
  }

  void dispatch(int req_id, const char* uri, int req_type, orvane_payload_h payload) noexcept;

  static void status_cb(orvane_resource_h, int status, void* self) noexcept;
  static void request_cb(orvane_resource_h, int req_id, const char* uri, int req_type,
                         orvane_payload_h payload, void* self) noexcept;
  static void registration_cb(orvane_resource_h, bool registered, void* self) noexcept;
  static int retry_cb(void* self) noexcept;
};

// A reference on the core for one callback from C or GLib: the core
// outlives it, whatever the handlers do to their Resource.
class CoreRef {
 public:
  explicit CoreRef(ResourceCore* core) noexcept : core_(core) { core_->hold(); }
  ~CoreRef() { core_->release(); }
  CoreRef(const CoreRef&) = delete;
  CoreRef& operator=(const CoreRef&) = delete;

 private:
  ResourceCore* core_;
};

inline void ResourceCore::status_cb(orvane_resource_h, int status, void* self) noexcept {
  auto* core = static_cast<ResourceCore*>(self);
  CoreRef hold(core);
  if (status == ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED)
    core->on_connected();
  else if (status == ORVANE_RESOURCE_CONNECTION_STATUS_DISCONNECTED)
    core->on_lost(ConnectionState::disconnected);
  else
    core->on_lost(ConnectionState::rejected);
}

// Every request becomes a Request, also without a handler (then it answers
// false at once). A Request the handler kept gets its own copy of the body
// before the library frees the original.
inline void ResourceCore::dispatch(int req_id, const char* uri, int req_type,
                                   orvane_payload_h payload) noexcept {
  std::shared_ptr<RequestState> state;
  try {
    state = std::make_shared<RequestState>();
    state->uri = uri ? uri : "";
    if (link) link->track(state);
  } catch (...) {
    return;  // no memory to hold the request: C answers nothing either
  }
  state->link = link;
  state->id = req_id;
  state->type = req_type;
  state->borrowed = payload;
  std::shared_ptr<RequestHandler> fn = request.fn;
  {
    Request req = ResourceCoreAccess::make(state);
    if (fn && *fn) guarded("request handler", [&] { (*fn)(std::move(req)); });
  }  // answers false unless answered or moved away
  if (!state->answered && state.use_count() > 1 && payload) {
    auto copy = PayloadRef(payload).clone();
    if (copy) state->kept = std::move(*copy);
  }
  state->borrowed = nullptr;
}

inline void ResourceCore::request_cb(orvane_resource_h, int req_id, const char* uri, int req_type,
                                     orvane_payload_h payload, void* self) noexcept {
  auto* core = static_cast<ResourceCore*>(self);
  CoreRef hold(core);
  core->dispatch(req_id, uri, req_type, payload);
}

inline void ResourceCore::registration_cb(orvane_resource_h, bool registered,
                                          void* self) noexcept {
  auto* core = static_cast<ResourceCore*>(self);
  CoreRef hold(core);
  std::shared_ptr<RegistrationHandler> fn = core->registration.fn;
  if (fn && *fn) core->guarded("registration handler", [&] { (*fn)(registered); });
}

inline int ResourceCore::retry_cb(void* self) noexcept {
  auto* core = static_cast<ResourceCore*>(self);
  core->retry_source = 0;
  CoreRef hold(core);
  core->try_again();
  return 0;  // G_SOURCE_REMOVE: each attempt schedules its own successor
}

}  // namespace detail
}  // namespace orvane

#endif  // ORVANE_CXX17
#endif  // ORVANE_DETAIL_RESOURCE_CORE_HPP
