// orvane-resource for C++: Request, one request from the cloud as an object
// that answers itself exactly once, and the request types.
#ifndef ORVANE_REQUEST_HPP
#define ORVANE_REQUEST_HPP

#include "detail/cxx17.hpp"
#if ORVANE_CXX17

#include <orvane_resource.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "detail/c_string.hpp"
#include "error.hpp"
#include "payload.hpp"

namespace orvane {

// The request types as the thing service sends them (0 to 3).
enum class RequestType : int { get = 0, put = 1, post = 2, delete_ = 3 };

inline const char* to_string(RequestType type) noexcept {
  switch (type) {
    case RequestType::get: return "get";
    case RequestType::put: return "put";
    case RequestType::post: return "post";
    case RequestType::delete_: return "delete";
  }
  return "unknown";
}

namespace detail {

struct RequestState;
struct ResourceCoreAccess;

// One connection, that is one C handle: what its requests answer on. The
// handle is null once the connection is gone.
struct Link {
  orvane_resource_h handle = nullptr;
  std::vector<std::weak_ptr<RequestState>> open;  // requests not answered yet

  // Keeps state as open; forgets the ones answered or dropped meanwhile.
  void track(const std::shared_ptr<RequestState>& state);
  // An answer sent by id (Resource::send_response) counts for its request.
  void answered_by_id(int id) noexcept;
};

// What a Request and the dispatch that made it share.
struct RequestState {
  std::shared_ptr<Link> link;
  int id = 0;
  std::string uri;
  int type = 0;
  orvane_payload_h borrowed = nullptr;  // the library's body, during the handler
  Payload kept;                          // a copy, once the request outlives it
  bool answered = false;

  orvane_payload_h body() const noexcept { return kept ? kept.c_handle() : borrowed; }

  // The one answer: refused after the first.
  std::error_code answer(const PayloadAccess& payload, bool result) noexcept {
    if (!payload || answered) return errc::invalid_parameter;
    answered = true;
    if (!link || !link->handle) return errc::operation_failed;  // the connection is gone
    return to_error(
        orvane_resource_send_response(link->handle, id, uri.c_str(), payload.c_handle(), result));
  }
};

inline void Link::track(const std::shared_ptr<RequestState>& state) {
  open.erase(std::remove_if(open.begin(), open.end(),
                            [](const std::weak_ptr<RequestState>& w) {
                              auto s = w.lock();
                              return !s || s->answered;
                            }),
             open.end());
  open.push_back(state);
}

inline void Link::answered_by_id(int id) noexcept {
  for (const std::weak_ptr<RequestState>& w : open) {
    if (auto s = w.lock(); s && s->id == id) s->answered = true;
  }
}

}  // namespace detail

// A request from the cloud. Move-only; it answers exactly once, on the
// connection it came from: respond() sends the answer, a second respond() is
// refused with errc::invalid_parameter, and a Request that ends unanswered
// (dropped, or left behind by a handler that threw) answers false with an
// empty payload, so the cloud is never left waiting. A moved-from Request
// holds nothing and answers nothing.
class Request {
 public:
  Request() noexcept = default;
  Request(Request&& other) noexcept = default;
  Request& operator=(Request&& other) noexcept {
    if (this != &other) {
      finish();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request() { finish(); }

  // False for a moved-from or default-made Request.
  explicit operator bool() const noexcept { return state_ != nullptr; }
  int id() const noexcept { return state_ ? state_->id : 0; }
  std::string_view uri() const noexcept { return state_ ? state_->uri : std::string_view(); }
  // 0 to 3, as the application and its thing service agree on them.
  int type() const noexcept { return state_ ? state_->type : 0; }
  RequestType request_type() const noexcept { return static_cast<RequestType>(type()); }
  // The body; without a tree when it was not JSON (getters find nothing). It
  // lives as long as the Request: a Request kept past its handler keeps a
  // copy (a PayloadRef taken from body() during the handler is valid only
  // during the handler).
  PayloadRef body() const noexcept { return PayloadRef(state_ ? state_->body() : nullptr); }
  bool answered() const noexcept { return !state_ || state_->answered; }

  // Answers; refused (errc::invalid_parameter) once answered or on an empty
  // payload handle; errc::operation_failed when the connection it came from
  // is gone. Any other outcome uses the request up, whatever C answered.
  [[nodiscard]] std::error_code respond(const PayloadAccess& payload, bool result) const noexcept {
    if (!state_) return errc::invalid_parameter;
    return state_->answer(payload, result);
  }
  // Answers false with {"error": message}.
  [[nodiscard]] std::error_code reject(std::string_view message) const noexcept;
  // Leaves the answer to the id-and-URI form: from now on the request does
  // not answer by itself, whoever holds it, and respond() is refused; answer
  // it later with Resource::send_response(id(), uri(), ...). The Request
  // keeps its id, URI, type and body.
  void detach() const noexcept {
    if (state_) state_->answered = true;
  }

 private:
  friend struct detail::ResourceCoreAccess;
  explicit Request(std::shared_ptr<detail::RequestState> state) noexcept
      : state_(std::move(state)) {}

  void finish() noexcept {
    if (!state_ || state_->answered) return;
    auto empty = Payload::create();
    if (empty) (void)state_->answer(*empty, false);
    state_->answered = true;  // also without memory for the empty answer
  }

  std::shared_ptr<detail::RequestState> state_;
};

namespace detail {

// How the dispatch makes a Request.
struct ResourceCoreAccess {
  static Request make(std::shared_ptr<RequestState> state) noexcept {
    return Request(std::move(state));
  }
};

}  // namespace detail

inline std::error_code Request::reject(std::string_view message) const noexcept {
  try {
    auto error = Payload::create();
    if (!error) return error.error();
    if (std::error_code e = error->set_string("error", message)) return e;
    return respond(*error, false);
  } catch (...) {  // the copy of message had no memory
    return errc::out_of_memory;
  }
}

}  // namespace orvane

#endif  // ORVANE_CXX17
#endif  // ORVANE_REQUEST_HPP
