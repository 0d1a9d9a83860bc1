// orvane-resource for C++: the library's error codes as std::error_code, and
// Result<T>, a value or the error that prevented it.
#ifndef ORVANE_ERROR_HPP
#define ORVANE_ERROR_HPP

#include <orvane_resource.h>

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

// A value, or the error that prevented it. No exception is thrown unless
// value() is called on an error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(std::error_code error) : v_(error) {}  // NOLINT
  Result(errc error) : v_(make_error_code(error)) {}  // NOLINT

  bool has_value() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }
  // The error; an empty error_code when there is a value.
  std::error_code error() const noexcept {
    return has_value() ? std::error_code() : std::get<1>(v_);
  }
  // Throws std::system_error when there is no value.
  T& value() & { check(); return std::get<0>(v_); }
  const T& value() const& { check(); return std::get<0>(v_); }
  T&& value() && { check(); return std::get<0>(std::move(v_)); }
  T& operator*() & noexcept { return *std::get_if<0>(&v_); }
  const T& operator*() const& noexcept { return *std::get_if<0>(&v_); }
  T&& operator*() && noexcept { return std::move(*std::get_if<0>(&v_)); }
  T* operator->() noexcept { return std::get_if<0>(&v_); }
  const T* operator->() const noexcept { return std::get_if<0>(&v_); }

 private:
  void check() const {
    if (!has_value()) throw std::system_error(std::get<1>(v_));
  }
  std::variant<T, std::error_code> v_;
};

}  // namespace orvane

namespace std {
template <>
struct is_error_code_enum<orvane::errc> : true_type {};
}  // namespace std

#endif  // ORVANE_ERROR_HPP
