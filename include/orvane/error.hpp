// orvane-resource for C++: the library's error codes as std::error_code, and
// Result<T>, a value or the error that prevented it.
#ifndef ORVANE_ERROR_HPP
#define ORVANE_ERROR_HPP

#include "detail/cxx17.hpp"
#if ORVANE_CXX17

#include <orvane_resource.h>

#include <cassert>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane {

// The codes of orvane_resource_error_e; errc::none is success.
enum class errc : int {
  none = ORVANE_RESOURCE_ERROR_NONE,
  invalid_parameter = ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
  out_of_memory = ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY,
  permission_denied = ORVANE_RESOURCE_ERROR_PERMISSION_DENIED,
  no_data = ORVANE_RESOURCE_ERROR_NO_DATA,
  operation_failed = ORVANE_RESOURCE_ERROR_OPERATION_FAILED,
  service_unavailable = ORVANE_RESOURCE_ERROR_SERVICE_UNAVAILABLE,
  not_supported = ORVANE_RESOURCE_ERROR_NOT_SUPPORTED,
};

namespace detail {

class ResourceCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "orvane-resource"; }
  std::string message(int code) const override { return orvane_resource_error_to_string(code); }
  // The four negated errno values compare equal to their std::errc.
  std::error_condition default_error_condition(int code) const noexcept override {
    switch (code) {
      case ORVANE_RESOURCE_ERROR_INVALID_PARAMETER: return std::errc::invalid_argument;
      case ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY: return std::errc::not_enough_memory;
      case ORVANE_RESOURCE_ERROR_PERMISSION_DENIED: return std::errc::permission_denied;
      case ORVANE_RESOURCE_ERROR_NO_DATA: return std::errc::no_message_available;
      default: return std::error_condition(code, *this);
    }
  }
};

}  // namespace detail

inline const std::error_category& resource_category() noexcept {
  static const detail::ResourceCategory category;
  return category;
}

inline std::error_code make_error_code(errc e) noexcept {
  return std::error_code(static_cast<int>(e), resource_category());
}

namespace detail {

// A C result as an error code: 0 is no error.
inline std::error_code to_error(int rc) noexcept {
  return rc == ORVANE_RESOURCE_ERROR_NONE ? std::error_code() : make_error_code(static_cast<errc>(rc));
}

}  // namespace detail

template <class T>
class Result;

namespace detail {

template <class R>
struct is_result : std::false_type {};
template <class U>
struct is_result<Result<U>> : std::true_type {};

// The Result a continuation gives back; a continuation that gives nothing
// gives Result<void>.
template <class F, class... Args>
using transformed_t = Result<std::invoke_result_t<F, Args...>>;

}  // namespace detail

// A value, or the error that prevented it, as std::expected<T,
// std::error_code> (C++23) has it: true (has_value()) when it holds the
// value. No exception is thrown unless value() is called on an error;
// dereferencing an error (*r, r->) is a fault, caught by an assertion in
// builds without NDEBUG.
//
// The binding's one convention: a call that gives a value back returns a
// Result, true on success; a call that gives nothing back returns a
// std::error_code, true (as every error_code) on failure.
template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_reference_v<T>, "Result holds values");

 public:
  using value_type = T;

  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(std::error_code error) : v_(std::in_place_index<1>, error) {}  // NOLINT
  Result(errc error) : v_(std::in_place_index<1>, make_error_code(error)) {}  // NOLINT

  bool has_value() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }
  // The error; an empty error_code when there is a value.
  std::error_code error() const noexcept {
    return has_value() ? std::error_code() : std::get<1>(v_);
  }
  // Throws std::system_error with the error when there is no value.
  T& value() & { check(); return std::get<0>(v_); }
  const T& value() const& { check(); return std::get<0>(v_); }
  T&& value() && { check(); return std::get<0>(std::move(v_)); }
  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  T value_or(U&& fallback) && {
    return has_value() ? std::get<0>(std::move(v_)) : static_cast<T>(std::forward<U>(fallback));
  }

  T& operator*() & noexcept { return *get(); }
  const T& operator*() const& noexcept { return *get(); }
  T&& operator*() && noexcept { return std::move(*get()); }
  T* operator->() noexcept { return get(); }
  const T* operator->() const noexcept { return get(); }

  // f(value) -> Result<U>; an error passes through untouched.
  template <class F>
  auto and_then(F&& f) & { return bind(*this, std::forward<F>(f)); }
  template <class F>
  auto and_then(F&& f) const& { return bind(*this, std::forward<F>(f)); }
  template <class F>
  auto and_then(F&& f) && { return bind(std::move(*this), std::forward<F>(f)); }
  // f(value) -> U, wrapped as Result<U> (Result<void> when f returns nothing).
  template <class F>
  auto transform(F&& f) & { return map(*this, std::forward<F>(f)); }
  template <class F>
  auto transform(F&& f) const& { return map(*this, std::forward<F>(f)); }
  template <class F>
  auto transform(F&& f) && { return map(std::move(*this), std::forward<F>(f)); }
  // f(error) -> Result<T>, called only on an error.
  template <class F>
  Result or_else(F&& f) const& { return has_value() ? *this : std::forward<F>(f)(error()); }
  template <class F>
  Result or_else(F&& f) && {
    return has_value() ? std::move(*this) : std::forward<F>(f)(error());
  }

 private:
  T* get() noexcept {
    assert(has_value() && "orvane::Result dereferenced without a value");
    return std::get_if<0>(&v_);
  }
  const T* get() const noexcept {
    assert(has_value() && "orvane::Result dereferenced without a value");
    return std::get_if<0>(&v_);
  }
  void check() const {
    if (!has_value()) throw std::system_error(std::get<1>(v_));
  }
  template <class Self, class F>
  static auto bind(Self&& self, F&& f) {
    using R = std::invoke_result_t<F, decltype(*std::forward<Self>(self))>;
    static_assert(detail::is_result<R>::value, "and_then needs a function returning a Result");
    if (!self.has_value()) return R(self.error());
    return std::forward<F>(f)(*std::forward<Self>(self));
  }
  template <class Self, class F>
  static auto map(Self&& self, F&& f) {
    using R = detail::transformed_t<F, decltype(*std::forward<Self>(self))>;
    if (!self.has_value()) return R(self.error());
    if constexpr (std::is_void_v<typename R::value_type>) {
      std::forward<F>(f)(*std::forward<Self>(self));
      return R();
    } else {
      return R(std::forward<F>(f)(*std::forward<Self>(self)));
    }
  }

  std::variant<T, std::error_code> v_;
};

// Success without a value, or an error. Made from an error_code, it holds
// the value when the code is empty.
template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() noexcept = default;
  Result(std::error_code error) noexcept : error_(error) {}  // NOLINT: implicit on purpose
  Result(errc error) noexcept : error_(make_error_code(error)) {}  // NOLINT

  bool has_value() const noexcept { return !error_; }
  explicit operator bool() const noexcept { return has_value(); }
  std::error_code error() const noexcept { return error_; }
  // Throws std::system_error with the error when there is one.
  void value() const {
    if (error_) throw std::system_error(error_);
  }
  void operator*() const noexcept { assert(has_value() && "orvane::Result<void> holds an error"); }

  // f() -> Result<U>; an error passes through.
  template <class F>
  auto and_then(F&& f) const {
    using R = std::invoke_result_t<F>;
    static_assert(detail::is_result<R>::value, "and_then needs a function returning a Result");
    if (error_) return R(error_);
    return std::forward<F>(f)();
  }
  // f() -> U, as Result<U>.
  template <class F>
  auto transform(F&& f) const {
    using R = detail::transformed_t<F>;
    if (error_) return R(error_);
    if constexpr (std::is_void_v<typename R::value_type>) {
      std::forward<F>(f)();
      return R();
    } else {
      return R(std::forward<F>(f)());
    }
  }
  template <class F>
  Result or_else(F&& f) const {
    return error_ ? std::forward<F>(f)(error_) : *this;
  }

 private:
  std::error_code error_;
};

}  // namespace orvane

namespace std {
template <>
struct is_error_code_enum<orvane::errc> : true_type {};
}  // namespace std

#endif  // ORVANE_CXX17
#endif  // ORVANE_ERROR_HPP
