// orvane-resource for C++: finding a payload's members and their kinds
// through the C library's member walk and kind look-up, which log nothing,
// so that a probe for a missing member stays quiet.
#ifndef ORVANE_DETAIL_PAYLOAD_PROBE_HPP
#define ORVANE_DETAIL_PAYLOAD_PROBE_HPP

#include "cxx17.hpp"
#if ORVANE_CXX17

#include <orvane_resource.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

// The kind of a payload member, as JSON has them.
enum class PayloadKind { null, boolean, number, string, array, object };

inline const char* to_string(PayloadKind kind) noexcept {
  switch (kind) {
    case PayloadKind::null: return "null";
    case PayloadKind::boolean: return "boolean";
    case PayloadKind::number: return "number";
    case PayloadKind::string: return "string";
    case PayloadKind::array: return "array";
    case PayloadKind::object: return "object";
  }
  return "unknown";
}

// One member of a payload: its name (empty for an array element) and kind.
struct PayloadMember {
  std::string name;
  PayloadKind kind = PayloadKind::null;
};

namespace detail {

inline PayloadKind to_kind(int kind) noexcept {
  switch (kind) {
    case ORVANE_PAYLOAD_KIND_BOOL: return PayloadKind::boolean;
    case ORVANE_PAYLOAD_KIND_NUMBER: return PayloadKind::number;
    case ORVANE_PAYLOAD_KIND_STRING: return PayloadKind::string;
    case ORVANE_PAYLOAD_KIND_ARRAY: return PayloadKind::array;
    case ORVANE_PAYLOAD_KIND_OBJECT: return PayloadKind::object;
    default: return PayloadKind::null;
  }
}

// Calls fn(name, kind) for each child of the handle's root until it returns
// false; nothing for a null handle.
template <class Fn>
void for_each_member(orvane_payload_h handle, Fn&& fn) {
  if (!handle) return;
  auto step = [](const char* name, int kind, void* data) -> bool {
    return (*static_cast<Fn*>(data))(name, to_kind(kind));
  };
  orvane_payload_foreach_member(handle, step, &fn);
}

// The kind of the member the getters find by that name, if there is one.
inline std::optional<PayloadKind> member_kind(orvane_payload_h handle, const char* name) {
  int kind = 0;
  if (!handle || !name || orvane_payload_get_kind(handle, name, &kind) != ORVANE_RESOURCE_ERROR_NONE)
    return std::nullopt;
  return to_kind(kind);
}

// True when every child of the view is of that kind (and there is one).
inline bool children_are(orvane_payload_h view, PayloadKind want) {
  bool all = true, any = false;
  for_each_member(view, [&](const char*, PayloadKind kind) {
    any = true;
    all = kind == want;
    return all;
  });
  return any && all;
}

}  // namespace detail
}  // namespace orvane

#endif  // ORVANE_CXX17
#endif  // ORVANE_DETAIL_PAYLOAD_PROBE_HPP
