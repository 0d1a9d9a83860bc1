// orvane-resource for C++: Router, the application's resources by URI, each
// with a handler per request type and a state of its own, notified through
// the same object.
#ifndef ORVANE_ROUTER_HPP
#define ORVANE_ROUTER_HPP

#include "detail/cxx17.hpp"
#if ORVANE_CXX17

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "payload.hpp"
#include "registration.hpp"
#include "request.hpp"
#include "resource.hpp"

namespace orvane {

// Requests go to the route of their URI: the exact one, else the longest
// prefix route that starts the URI. A URI without a route is answered false
// with {"error": "no resource at this URI"}, a type the route has no handler
// for with {"error": "request type not handled"}. A handler answers with
// req.respond(); one that returns without answering (or throws) answers
// false with an empty payload, unless it moved the request away to answer
// later.
//
// A Router is neither copied nor moved (its handler points at it); ending it
// unsets the request handler it set. Main loop only, like its Resource.
class Router {
 public:
  class Route;
  using Handler = std::function<void(Request&, Route&)>;

  class Route {
   public:
    // The URI, or the prefix of a prefix route.
    const std::string& uri() const noexcept { return uri_; }
    bool is_prefix() const noexcept { return prefix_; }

    // F takes (Request&, Route&) or (Request&); an empty one removes it.
    template <class F>
    Route& on(RequestType type, F&& handler) {
      handlers_.at(static_cast<std::size_t>(type)) = to_handler(std::forward<F>(handler));
      return *this;
    }
    template <class F>
    Route& on_get(F&& f) { return on(RequestType::get, std::forward<F>(f)); }
    template <class F>
    Route& on_put(F&& f) { return on(RequestType::put, std::forward<F>(f)); }
    template <class F>
    Route& on_post(F&& f) { return on(RequestType::post, std::forward<F>(f)); }
    template <class F>
    Route& on_delete(F&& f) { return on(RequestType::delete_, std::forward<F>(f)); }
    bool handles(RequestType type) const noexcept {
      return static_cast<bool>(handlers_[static_cast<std::size_t>(type)]);
    }

    // The resource's state, kept here: an empty object at first (empty
    // without memory for it), set and read by the handlers as they like.
    Payload& state() noexcept { return state_; }
    const Payload& state() const noexcept { return state_; }

    // Notifies the state (or payload) at this route's URI; a prefix route
    // names the URI. errc::invalid_parameter before the router is attached.
    [[nodiscard]] std::error_code notify() { return notify(state_); }
    [[nodiscard]] std::error_code notify(const PayloadAccess& payload) {
      if (prefix_) return errc::invalid_parameter;
      return router_.notify(uri_, payload);
    }
    [[nodiscard]] std::error_code notify(CStringRef uri, const PayloadAccess& payload) {
      return router_.notify(uri, payload);
    }

    Route(const Route&) = delete;
    Route& operator=(const Route&) = delete;

   private:
    friend class Router;
    Route(Router& router, std::string uri, bool prefix)
        : router_(router), uri_(std::move(uri)), prefix_(prefix) {
      if (auto p = Payload::create()) state_ = std::move(*p);
    }

    template <class F>
    static Handler to_handler(F&& f) {
      using Callable = std::decay_t<F>;
      if constexpr (std::is_same_v<Callable, std::nullptr_t>) {
        return {};
      } else if constexpr (std::is_invocable_v<Callable&, Request&, Route&>) {
        return detail::to_function<Handler>(std::forward<F>(f));
      } else {
        static_assert(std::is_invocable_v<Callable&, Request&>,
                      "a route handler takes (orvane::Request&, Route&) or (orvane::Request&)");
        auto held = std::make_shared<Callable>(std::forward<F>(f));
        return [held](Request& r, Route&) { (*held)(r); };
      }
    }

    void handle(Request& req) {
      const Handler& h = handlers_[static_cast<std::size_t>(req.type()) & 3U];
      if (!h) {
        (void)req.reject("request type not handled");
        return;
      }
      h(req, *this);
    }

    Router& router_;
    std::string uri_;
    bool prefix_;
    std::array<Handler, 4> handlers_;
    Payload state_;
  };

  Router() = default;
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;
  ~Router() = default;  // the Registration unsets the handler first

  // The route of exactly this URI (the same one when added again).
  Route& add(std::string_view uri) { return route(exact_, uri, false); }
  // The route of every URI that starts with prefix (the longest one wins;
  // an exact route wins over any prefix).
  Route& add_prefix(std::string_view prefix) { return route(prefixes_, prefix, true); }
  // The route a request for uri goes to; null when none.
  Route* find(std::string_view uri) noexcept {
    if (auto it = exact_.find(uri); it != exact_.end()) return it->second.get();
    Route* best = nullptr;
    for (auto& entry : prefixes_) {
      const std::string& p = entry.first;
      if (uri.substr(0, p.size()) == p && (!best || p.size() > best->uri().size()))
        best = entry.second.get();
    }
    return best;
  }

  // Becomes resource's request handler (replacing the one it had). The
  // Router keeps a reference to resource: both must stay where they are
  // while attached. Attaching again moves it to another Resource.
  [[nodiscard]] std::error_code attach(Resource& resource) {
    auto reg = resource.scoped_request_handler([this](Request& r) { dispatch(r); });
    if (!reg) return reg.error();
    registration_ = std::move(*reg);
    resource_ = &resource;
    return {};
  }
  // Unsets the request handler it set, if still set.
  void detach() noexcept {
    registration_.reset();
    resource_ = nullptr;
  }

  // One request, as the request handler gets it.
  void dispatch(Request& req) {
    Route* r = find(req.uri());
    if (!r) {
      (void)req.reject("no resource at this URI");
      return;
    }
    r->handle(req);
  }

  [[nodiscard]] std::error_code notify(CStringRef uri, const PayloadAccess& payload) {
    if (!resource_) return errc::invalid_parameter;
    return resource_->notify(uri, payload);
  }

 private:
  using Routes = std::map<std::string, std::unique_ptr<Route>, std::less<>>;

  Route& route(Routes& routes, std::string_view uri, bool prefix) {
    auto it = routes.find(uri);
    if (it == routes.end()) {
      std::string key(uri);
      std::unique_ptr<Route> made(new Route(*this, key, prefix));
      it = routes.emplace(std::move(key), std::move(made)).first;
    }
    return *it->second;
  }

  Routes exact_;
  Routes prefixes_;
  Resource* resource_ = nullptr;
  Registration registration_;  // last: it goes first, before the routes
};

}  // namespace orvane

#endif  // ORVANE_CXX17
#endif  // ORVANE_ROUTER_HPP
