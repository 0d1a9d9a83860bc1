// orvane-resource for C++: a borrowed NUL-terminated string, taken from a
// string literal, a const char * or a std::string without copying.
#ifndef ORVANE_DETAIL_C_STRING_HPP
#define ORVANE_DETAIL_C_STRING_HPP

#include <string>

namespace orvane {

// Valid only as long as the string it was made from; the C functions it is
// passed to copy what they keep. A null pointer stays null, and the library
// refuses it with errc::invalid_parameter.
class CStringRef {
 public:
  CStringRef(const char* s) noexcept : s_(s) {}  // NOLINT: implicit on purpose
  CStringRef(const std::string& s) noexcept : s_(s.c_str()) {}  // NOLINT
  const char* c_str() const noexcept { return s_; }

 private:
  const char* s_;
};

}  // namespace orvane

#endif  // ORVANE_DETAIL_C_STRING_HPP
