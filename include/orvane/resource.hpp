// orvane-resource for C++: the whole binding. Resource is the application's
// connection to the thing service, with handlers that may be any callables
// and, when asked for, a connection that comes back by itself.
//
// Header-only over the C interface of orvane_resource.h; needs C++17 and the
// application's GLib main loop on the default main context. Everything here
// runs on that loop's thread.
#ifndef ORVANE_RESOURCE_HPP
#define ORVANE_RESOURCE_HPP

#include "detail/cxx17.hpp"
#if ORVANE_CXX17

#include <orvane_resource.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "detail/c_string.hpp"
#include "detail/resource_core.hpp"
#include "error.hpp"
#include "message.hpp"
#include "payload.hpp"
#include "reconnect.hpp"
#include "registration.hpp"
#include "request.hpp"

namespace orvane {
namespace detail {

// A std::function of any callable; a move-only one is held by a shared
// pointer, since std::function copies what it holds.
template <class Function, class F>
Function to_function(F&& f) {
  using Callable = std::decay_t<F>;
  if constexpr (std::is_copy_constructible_v<Callable>) {
    return Function(std::forward<F>(f));
  } else {
    auto held = std::make_shared<Callable>(std::forward<F>(f));
    return Function([held](auto&&... args) { (*held)(std::forward<decltype(args)>(args)...); });
  }
}

// A request handler of any callable taking a Request: by value or && (it may
// keep the request), or by & or const& (the dispatch keeps it).
template <class F>
ResourceCore::RequestHandler to_request_handler(F&& f) {
  using Callable = std::decay_t<F>;
  if constexpr (std::is_same_v<Callable, std::nullptr_t>) {
    return {};
  } else if constexpr (std::is_invocable_v<Callable&, Request&&>) {
    return to_function<ResourceCore::RequestHandler>(std::forward<F>(f));
  } else {
    static_assert(std::is_invocable_v<Callable&, Request&>,
                  "a request handler takes an orvane::Request (by value, &&, & or const&)");
    auto held = std::make_shared<Callable>(std::forward<F>(f));
    return [held](Request&& r) { (*held)(r); };
  }
}

}  // namespace detail

// Owns one C resource handle (or, while reconnecting, the wait for the next
// one). Move-only; destroying or reset()ting it deinitializes the handle and
// is safe from inside any of its handlers.
class Resource {
 public:
  using StateHandler = detail::ResourceCore::StateHandler;
  using RequestHandler = detail::ResourceCore::RequestHandler;
  using RegistrationHandler = detail::ResourceCore::RegistrationHandler;

  Resource() noexcept = default;  // holds nothing; create() makes one

  // Starts connecting; on_state hears of every change from here on, starting
  // with `connecting` during this call. Without a reconnect policy it fails
  // as orvane_resource_initialize does. With one, a service that cannot be
  // reached yet (errc::service_unavailable, errc::operation_failed) is tried
  // again later, and only the other failures are returned. A failure is also
  // reported as `gave_up`, so `connecting` always ends in connected,
  // retrying or gave_up.
  //
  // The C library keeps one request and one registration callback per
  // process: one Resource may live at a time. While one lives (also one
  // waiting to reconnect), create() fails with
  // std::errc::device_or_resource_busy and reports nothing.
  static Result<Resource> create(StateHandler on_state = {}, ResourceOptions options = {}) {
    if (detail::ResourceCore::live()) return std::make_error_code(std::errc::device_or_resource_busy);
    auto* core = new detail::ResourceCore(std::move(on_state), std::move(options));
    detail::ResourceCore::live() = core;
    detail::CoreRef hold(core);
    core->emit(ConnectionState::connecting);  // its handler cannot reach the Resource yet
    int rc = core->connect();
    if (rc == ORVANE_RESOURCE_ERROR_NONE) return Resource(core);
    if (core->options.reconnect && core->retryable(rc)) {
      core->schedule_retry(detail::to_error(rc));
      return Resource(core);
    }
    core->emit(ConnectionState::gave_up, detail::to_error(rc));
    core->close();  // freed as the hold ends
    return detail::to_error(rc);
  }

  Resource(Resource&& other) noexcept : core_(std::exchange(other.core_, nullptr)) {}
  Resource& operator=(Resource&& other) noexcept {
    if (this != &other) {
      reset();
      core_ = std::exchange(other.core_, nullptr);
    }
    return *this;
  }
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;
  ~Resource() { reset(); }

  // Deinitializes the handle and stops reconnecting; no handler is called
  // afterwards, and requests not answered yet answer nothing.
  void reset() noexcept {
    if (core_) std::exchange(core_, nullptr)->close();
  }
  explicit operator bool() const noexcept { return live(); }
  // True between `connected` and the next loss.
  bool connected() const noexcept { return live() && core_->connected; }
  // The C handle of the current connection; null while waiting to reconnect.
  orvane_resource_h c_handle() const noexcept { return live() ? core_->handle : nullptr; }

  // The handler is kept and registered again after every reconnection. The
  // service is asked now only when no handler is registered on the current
  // connection: a handler that replaces another takes over at once, without
  // a call the service could refuse. When the service refuses (or the
  // connection has gone), the error comes back and the earlier handler
  // stays, to be registered on the next connection. An empty handler (or
  // nullptr) unsets.
  // Any callable taking a Request: by value or && to keep it past the call,
  // & or const& to answer within it. Move-only callables too.
  template <class F>
  [[nodiscard]] std::error_code set_request_handler(F&& handler) {
    if (!live()) return errc::invalid_parameter;
    return core_->set(detail::HandlerKind::request, core_->request,
                      detail::to_request_handler(std::forward<F>(handler)));
  }
  [[nodiscard]] std::error_code unset_request_handler() {
    if (!live()) return errc::invalid_parameter;
    return core_->unset(detail::HandlerKind::request);
  }
  // Any callable taking a bool; registered as above. Hears only changes of
  // the registration status, as in C; a handler that replaces another hears
  // the next change.
  template <class F>
  [[nodiscard]] std::error_code set_registration_handler(F&& handler) {
    if (!live()) return errc::invalid_parameter;
    return core_->set(detail::HandlerKind::registration, core_->registration,
                      detail::to_function<RegistrationHandler>(std::forward<F>(handler)));
  }
  [[nodiscard]] std::error_code unset_registration_handler() {
    if (!live()) return errc::invalid_parameter;
    return core_->unset(detail::HandlerKind::registration);
  }
  // As set_request_handler and set_registration_handler, with a
  // Registration that unsets the handler when it ends.
  template <class F>
  Result<Registration> scoped_request_handler(F&& handler) {
    if (std::error_code e = set_request_handler(std::forward<F>(handler))) return e;
    return scoped(detail::HandlerKind::request);
  }
  template <class F>
  Result<Registration> scoped_registration_handler(F&& handler) {
    if (std::error_code e = set_registration_handler(std::forward<F>(handler))) return e;
    return scoped(detail::HandlerKind::registration);
  }

  // Answers a request by its id (Request::respond is the same, tied to its
  // request); a request answered this way no longer answers by itself.
  [[nodiscard]] std::error_code send_response(int req_id, CStringRef uri,
                                              const PayloadAccess& payload, bool result) {
    if (!uri.ok()) return errc::invalid_parameter;
    std::error_code e = call([&](orvane_resource_h h) {
      return orvane_resource_send_response(h, req_id, uri.c_str(), payload.c_handle(), result);
    });
    if (!e && core_->link) core_->link->answered_by_id(req_id);
    return e;
  }
  [[nodiscard]] std::error_code notify(CStringRef uri, const PayloadAccess& payload) {
    if (!uri.ok()) return errc::invalid_parameter;
    return call([&](orvane_resource_h h) {
      return orvane_resource_notify(h, uri.c_str(), payload.c_handle());
    });
  }
  // A message whose setters failed is not sent: its first error comes back.
  [[nodiscard]] std::error_code send(const PushMessage& message) {
    if (message.error()) return message.error();
    return call([&](orvane_resource_h h) { return orvane_send_push_msg(h, message.c_handle()); });
  }
  [[nodiscard]] std::error_code send(const NotificationMessage& message) {
    if (message.error()) return message.error();
    return call(
        [&](orvane_resource_h h) { return orvane_send_notification_msg(h, message.c_handle()); });
  }
  // The resource URIs the service knows (none is an empty list).
  Result<std::vector<std::string>> get_uris();

 private:
  explicit Resource(detail::ResourceCore* core) noexcept : core_(core) {}

  // Only reset() closes the core, and it lets go of it.
  bool live() const noexcept { return core_ != nullptr; }

  Registration scoped(detail::HandlerKind kind) const noexcept {
    return Registration(core_->anchor, kind, core_->generation(kind));
  }

  // errc::invalid_parameter without a core, errc::operation_failed between
  // connections (as C answers without one), else what C answers.
  template <class Fn>
  std::error_code call(Fn&& fn) {
    if (!live()) return errc::invalid_parameter;
    if (!core_->handle) return errc::operation_failed;
    return detail::to_error(fn(core_->handle));
  }

  detail::ResourceCore* core_ = nullptr;
};

inline Result<std::vector<std::string>> Resource::get_uris() {
  int count = 0;
  char** uris = nullptr;
  std::error_code error = call([&](orvane_resource_h h) {
    return orvane_resource_get_uris(h, &count, &uris);
  });
  if (error) return error;
  // Each string and then the list are the caller's to free().
  auto release = [count](char** list) {
    for (int i = 0; i < count; ++i) std::free(list[i]);
    std::free(list);
  };
  std::unique_ptr<char*, decltype(release)> owned(uris, release);
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.emplace_back(uris[i] ? uris[i] : "");
  return out;
}

}  // namespace orvane

#endif  // ORVANE_CXX17
#endif  // ORVANE_RESOURCE_HPP

#include "router.hpp"  // after Resource, which it uses
