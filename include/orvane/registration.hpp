// orvane-resource for C++: Registration, a handler set for a scope, unset
// when the Registration ends (as a signal connection in glibmm is).
#ifndef ORVANE_REGISTRATION_HPP
#define ORVANE_REGISTRATION_HPP

#include "detail/cxx17.hpp"
#if ORVANE_CXX17

#include <memory>
#include <utility>

#include "detail/resource_core.hpp"

namespace orvane {

// Made by Resource::scoped_request_handler and scoped_registration_handler.
// Ending it (or reset()) unsets its handler, unless another handler was set
// since or the Resource is gone: then it does nothing. release() keeps the
// handler set. Move-only.
class Registration {
 public:
  Registration() noexcept = default;
  Registration(Registration&& other) noexcept
      : anchor_(std::move(other.anchor_)), kind_(other.kind_), generation_(other.generation_) {}
  Registration& operator=(Registration&& other) noexcept {
    if (this != &other) {
      reset();
      anchor_ = std::move(other.anchor_);
      kind_ = other.kind_;
      generation_ = other.generation_;
    }
    return *this;
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { reset(); }

  // True while its handler is the one set.
  bool active() const noexcept { return core() != nullptr; }
  void reset() noexcept {
    if (detail::ResourceCore* c = core()) (void)c->unset(kind_);
    anchor_.reset();
  }
  void release() noexcept { anchor_.reset(); }

 private:
  friend class Resource;
  Registration(std::shared_ptr<detail::ResourceCore*> anchor, detail::HandlerKind kind,
               unsigned generation) noexcept
      : anchor_(std::move(anchor)), kind_(kind), generation_(generation) {}

  detail::ResourceCore* core() const noexcept {
    if (!anchor_ || !*anchor_) return nullptr;
    detail::ResourceCore* c = *anchor_;
    return c->generation(kind_) == generation_ ? c : nullptr;
  }

  std::shared_ptr<detail::ResourceCore*> anchor_;
  detail::HandlerKind kind_ = detail::HandlerKind::request;
  unsigned generation_ = 0;
};

}  // namespace orvane

#endif  // ORVANE_CXX17
#endif  // ORVANE_REGISTRATION_HPP
