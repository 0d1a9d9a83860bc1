// orvane-resource for C++: the whole binding. Resource is the application's
// connection to the thing service, with handlers that may be any callables
// and, when asked for, a connection that comes back by itself.
//
// Header-only over the C interface of orvane_resource.h; needs C++17 and the
// application's GLib main loop on the default main context. Everything here
// runs on that loop's thread.
#ifndef ORVANE_RESOURCE_HPP
#define ORVANE_RESOURCE_HPP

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
  // again later, and only the other failures are returned.
  static Result<Resource> create(StateHandler on_state = {}, ResourceOptions options = {}) {
    auto* core = new detail::ResourceCore(std::move(on_state), std::move(options));
    detail::CoreFrame frame(core);
    core->emit(ConnectionState::connecting);
    int rc = core->connect();
    if (rc == ORVANE_RESOURCE_ERROR_NONE) return Resource(core);
    if (core->options.reconnect && core->retryable(rc)) {
      core->schedule_retry(detail::to_error(rc));
      return Resource(core);
    }
    core->close();  // freed as the frame ends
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
  // afterwards.
  void reset() noexcept {
    if (core_) std::exchange(core_, nullptr)->close();
  }
  explicit operator bool() const noexcept { return core_ != nullptr; }
  // True between `connected` and the next loss.
  bool connected() const noexcept { return core_ && core_->connected; }
  // The C handle of the current connection; null while waiting to reconnect.
  orvane_resource_h c_handle() const noexcept { return core_ ? core_->handle : nullptr; }

  // The handler is kept and registered with the service now when connected,
  // else on the next connection, and again after every reconnection. When
  // registering now fails, the earlier handler stays. An empty handler
  // unsets.
  // Any callable taking a const Request&, move-only ones included.
  template <class F>
  [[nodiscard]] std::error_code set_request_handler(F&& handler) {
    return set_handler(core_ ? &core_->on_request : nullptr,
                       detail::to_function<RequestHandler>(std::forward<F>(handler)),
                       [this] { return register_request(); }, [this] { return unset_request(); });
  }
  [[nodiscard]] std::error_code unset_request_handler() {
    return set_request_handler(RequestHandler());
  }
  // Any callable taking a bool. Hears only changes of the registration
  // status, as in C.
  template <class F>
  [[nodiscard]] std::error_code set_registration_handler(F&& handler) {
    return set_handler(core_ ? &core_->on_registration : nullptr,
                       detail::to_function<RegistrationHandler>(std::forward<F>(handler)),
                       [this] { return register_registration(); },
                       [this] { return unset_registration(); });
  }
  [[nodiscard]] std::error_code unset_registration_handler() {
    return set_registration_handler(RegistrationHandler());
  }

  [[nodiscard]] std::error_code send_response(int req_id, CStringRef uri,
                                              const PayloadAccess& payload, bool result) {
    return call([&](orvane_resource_h h) {
      return orvane_resource_send_response(h, req_id, uri.c_str(), payload.c_handle(), result);
    });
  }
  [[nodiscard]] std::error_code notify(CStringRef uri, const PayloadAccess& payload) {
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

  // errc::invalid_parameter without a core, errc::operation_failed between
  // connections (as C answers without one), else what C answers.
  template <class Fn>
  std::error_code call(Fn&& fn) {
    if (!core_) return errc::invalid_parameter;
    if (!core_->handle) return errc::operation_failed;
    return detail::to_error(fn(core_->handle));
  }

  template <class Handler, class Register, class Unset>
  std::error_code set_handler(std::shared_ptr<Handler>* slot, Handler handler, Register reg,
                              Unset unset) {
    if (!slot) return errc::invalid_parameter;
    if (!handler) {
      slot->reset();
      return core_->connected ? unset() : std::error_code();
    }
    std::shared_ptr<Handler> previous = std::exchange(*slot, std::make_shared<Handler>(std::move(handler)));
    std::error_code error = core_->connected ? reg() : std::error_code();
    if (error) *slot = std::move(previous);
    return error;
  }

  std::error_code register_request() {
    return detail::to_error(orvane_resource_set_request_cb(
        core_->handle, &detail::ResourceCore::request_cb, core_));
  }
  std::error_code unset_request() {
    return detail::to_error(orvane_resource_unset_request_cb(core_->handle));
  }
  std::error_code register_registration() {
    return detail::to_error(orvane_resource_set_cloud_registration_status_cb(
        core_->handle, &detail::ResourceCore::registration_cb, core_));
  }
  std::error_code unset_registration() {
    return detail::to_error(orvane_resource_unset_cloud_registration_status_cb(core_->handle));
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

#endif  // ORVANE_RESOURCE_HPP
