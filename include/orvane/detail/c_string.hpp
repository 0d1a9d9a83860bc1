// orvane-resource for C++: a string argument, taken from a string literal, a
// const char *, a std::string or a std::string_view, handed to C as a
// NUL-terminated string.
#ifndef ORVANE_DETAIL_C_STRING_HPP
#define ORVANE_DETAIL_C_STRING_HPP

#include "cxx17.hpp"
#if ORVANE_CXX17

#include <cstring>
#include <string>
#include <string_view>

namespace orvane {

// Valid for the call it is passed to; the C functions copy what they keep.
// Borrows a const char * or a std::string; copies a std::string_view (which
// need not end in a NUL). Text with a NUL inside cannot reach C whole: it is
// refused (ok() is false) and calls taking it fail with
// errc::invalid_parameter instead of cutting it short. A null pointer stays
// null, and the library refuses it with errc::invalid_parameter.
class CStringRef {
 public:
  CStringRef(const char* s) noexcept : s_(s) {}  // NOLINT: implicit on purpose
  CStringRef(const std::string& s) noexcept  // NOLINT
      : s_(s.c_str()), ok_(s.find('\0') == std::string::npos) {}
  CStringRef(std::string_view s)  // NOLINT
      : copy_(s), s_(copy_.c_str()), ok_(s.find('\0') == std::string_view::npos) {}
  // A copy of a copied view points at its own copy.
  CStringRef(const CStringRef& other)
      : copy_(other.copy_),
        s_(other.s_ == other.copy_.c_str() ? copy_.c_str() : other.s_),
        ok_(other.ok_) {}
  CStringRef& operator=(const CStringRef&) = delete;

  const char* c_str() const noexcept { return s_; }
  // False when the text holds a NUL before its end.
  bool ok() const noexcept { return ok_; }

 private:
  std::string copy_;
  const char* s_;
  bool ok_ = true;
};

}  // namespace orvane

#endif  // ORVANE_CXX17
#endif  // ORVANE_DETAIL_C_STRING_HPP
