// orvane-resource for C++: payloads. Payload owns a tree, PayloadView is a
// view into another payload's tree, PayloadRef borrows either (or the
// library's request body); all three share the typed setters and getters of
// PayloadAccess.
#ifndef ORVANE_PAYLOAD_HPP
#define ORVANE_PAYLOAD_HPP

#include "detail/cxx17.hpp"
#if ORVANE_CXX17

#include <orvane_resource.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "detail/c_string.hpp"
#include "detail/glib.hpp"
#include "detail/payload_probe.hpp"
#include "error.hpp"

namespace orvane {

namespace detail {

// The length the C setters take; 0 (refused by them) when it does not fit.
inline unsigned int c_length(std::size_t size) noexcept {
  return size <= static_cast<std::size_t>(INT_MAX) ? static_cast<unsigned int>(size) : 0U;
}

}  // namespace detail

class Payload;
class PayloadView;

// The setters and getters every kind of payload handle offers. Names match
// without regard to letter case; a setter replaces the first matching member
// and puts the new one last. A name or text with a NUL inside, an element of
// a string array too, is refused (errc::invalid_parameter with nothing
// stored, or no value from a getter).
//
// Getters give std::nullopt when the member is missing, when it is of
// another kind than the getter reads (stricter than C, which reads any kind:
// get_int of a string gives no value here, 0 there), when it has nothing of
// that kind to give (an array getter on an empty array or on one with an
// element of another kind), or when memory ran out. A probe of a missing
// member writes no log line. On an empty handle (moved-from or default-made)
// getters give no value and setters errc::invalid_parameter, without a call
// into C.
class PayloadAccess {
 public:
  orvane_payload_h c_handle() const noexcept { return h_; }
  explicit operator bool() const noexcept { return h_ != nullptr; }

  [[nodiscard]] std::error_code set_int(CStringRef name, int value) {
    if (!usable(name)) return errc::invalid_parameter;
    return detail::to_error(orvane_payload_set_int(h_, name.c_str(), value));
  }
  [[nodiscard]] std::error_code set_bool(CStringRef name, bool value) {
    if (!usable(name)) return errc::invalid_parameter;
    return detail::to_error(orvane_payload_set_bool(h_, name.c_str(), value));
  }
  [[nodiscard]] std::error_code set_double(CStringRef name, double value) {
    if (!usable(name)) return errc::invalid_parameter;
    return detail::to_error(orvane_payload_set_double(h_, name.c_str(), value));
  }
  [[nodiscard]] std::error_code set_string(CStringRef name, CStringRef value) {
    if (!usable(name) || !value.ok()) return errc::invalid_parameter;
    return detail::to_error(orvane_payload_set_string(h_, name.c_str(), value.c_str()));
  }
  // Stored as base64 text; an empty byte string is refused, as in C.
  [[nodiscard]] std::error_code set_bytes(CStringRef name, const std::vector<std::uint8_t>& bytes);
  [[nodiscard]] std::error_code set_int_array(CStringRef name, const std::vector<int>& values);
  [[nodiscard]] std::error_code set_bool_array(CStringRef name, const std::vector<bool>& values);
  [[nodiscard]] std::error_code set_double_array(CStringRef name,
                                                 const std::vector<double>& values);
  [[nodiscard]] std::error_code set_string_array(CStringRef name,
                                                 const std::vector<std::string>& values);

  // The three that move trees: on success the given payloads' trees belong
  // to this payload and come back as views of where they now are (let them
  // go when not needed). On failure the given payloads are left as they
  // were. On a payload without a tree (a request body that was not JSON)
  // nothing is stored or moved and the result is errc::no_data.
  Result<PayloadView> set_object(CStringRef name, Payload&& child);
  Result<std::vector<PayloadView>> set_object_array(CStringRef name,
                                                    std::vector<Payload>&& children);
  // A link of a collection, under "links", keyed by resource_uri.
  Result<PayloadView> add_link(CStringRef resource_uri, Payload&& link);

  // A number, as C reads it (cut to an int, within int's range).
  std::optional<int> get_int(CStringRef name) const {
    return get_value<int>(orvane_payload_get_int, name, PayloadKind::number);
  }
  std::optional<bool> get_bool(CStringRef name) const {
    return get_value<bool>(orvane_payload_get_bool, name, PayloadKind::boolean);
  }
  std::optional<double> get_double(CStringRef name) const {
    return get_value<double>(orvane_payload_get_double, name, PayloadKind::number);
  }
  std::optional<std::string> get_string(CStringRef name) const;
  std::optional<std::vector<std::uint8_t>> get_bytes(CStringRef name) const;
  // A view of the member, whatever its kind.
  std::optional<PayloadView> get_object(CStringRef name) const;
  std::optional<std::vector<int>> get_int_array(CStringRef name) const;
  std::optional<std::vector<bool>> get_bool_array(CStringRef name) const;
  std::optional<std::vector<double>> get_double_array(CStringRef name) const;
  // An element without text comes back as an empty string.
  std::optional<std::vector<std::string>> get_string_array(CStringRef name) const;
  std::optional<std::vector<PayloadView>> get_object_array(CStringRef name) const;
  std::optional<PayloadView> get_link(CStringRef resource_uri) const;

  // Whether a member of that name is there, and of what kind.
  bool contains(CStringRef name) const { return kind(name).has_value(); }
  std::optional<PayloadKind> kind(CStringRef name) const {
    return usable(name) ? detail::member_kind(h_, name.c_str()) : std::nullopt;
  }
  // The members in order (for a view of an array: its elements, unnamed);
  // none without a tree.
  std::vector<PayloadMember> members() const;

  enum class Format { pretty, compact };
  // The JSON text: pretty is what the library sends (cJSON's formatted
  // print, tab-indented), compact has no white space. errc::no_data without a
  // tree, errc::invalid_parameter on an empty handle.
  Result<std::string> dump(Format format = Format::pretty) const;
  // A deep copy as a payload of its own (of a view: its item alone).
  Result<Payload> clone() const;

 protected:
  explicit PayloadAccess(orvane_payload_h handle) noexcept : h_(handle) {}
  PayloadAccess(const PayloadAccess&) = default;
  PayloadAccess& operator=(const PayloadAccess&) = default;
  ~PayloadAccess() = default;

  orvane_payload_h h_;

 private:
  // A handle to call C with and a name C can take whole.
  bool usable(const CStringRef& name) const noexcept { return h_ && name.ok() && name.c_str(); }
  // The member is there and of that kind: C may read it without logging.
  bool holds_kind(const CStringRef& name, PayloadKind want) const {
    return usable(name) && detail::member_kind(h_, name.c_str()) == want;
  }
  template <class T, class Get>
  std::optional<T> get_value(Get get, const CStringRef& name, PayloadKind want) const {
    T value{};
    if (!holds_kind(name, want) || get(h_, name.c_str(), &value) != ORVANE_RESOURCE_ERROR_NONE)
      return std::nullopt;
    return value;
  }
  // An array member whose elements are all of that kind.
  bool holds_array_of(const CStringRef& name, PayloadKind element) const;
  template <class T, class CT, class Get, class Release>
  std::optional<std::vector<T>> get_array(Get get, Release release, const CStringRef& name,
                                          PayloadKind element) const;
  // One of the C setters that take a pointer and a count.
  template <class T, class Set>
  std::error_code set_values(Set set, const CStringRef& name, T* values, std::size_t count) {
    if (!usable(name)) return errc::invalid_parameter;
    return detail::to_error(set(h_, name.c_str(), values, detail::c_length(count)));
  }
  // The three setters that move a tree: given must be a payload of its own.
  std::error_code moving(const CStringRef& name, const PayloadAccess& given) const {
    return usable(name) && given.h_ ? std::error_code() : make_error_code(errc::invalid_parameter);
  }
};

namespace detail {

// A payload handle that Release lets go of when it ends. Move-only.
template <int (*Release)(orvane_payload_h)>
class HeldPayload : public PayloadAccess {
 public:
  HeldPayload(HeldPayload&& other) noexcept : PayloadAccess(other.release()) {}
  HeldPayload& operator=(HeldPayload&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = other.release();
    }
    return *this;
  }
  HeldPayload(const HeldPayload&) = delete;
  HeldPayload& operator=(const HeldPayload&) = delete;
  ~HeldPayload() { reset(); }

  void reset() noexcept {
    if (h_) Release(h_);
    h_ = nullptr;
  }
  // Gives the C handle up: the caller releases it.
  orvane_payload_h release() noexcept { return std::exchange(h_, nullptr); }

 protected:
  explicit HeldPayload(orvane_payload_h handle) noexcept : PayloadAccess(handle) {}
};

}  // namespace detail

// A payload that owns its tree: destroyed with it. Move-only.
class Payload : public detail::HeldPayload<orvane_payload_destroy> {
 public:
  Payload() noexcept : HeldPayload(nullptr) {}  // holds nothing; create() makes one
  static Result<Payload> create() {
    orvane_payload_h handle = nullptr;
    int rc = orvane_payload_create(&handle);
    if (rc != ORVANE_RESOURCE_ERROR_NONE) return detail::to_error(rc);
    return adopt(handle);
  }
  // Takes over an owning C payload.
  static Payload adopt(orvane_payload_h handle) noexcept { return Payload(handle); }

 private:
  explicit Payload(orvane_payload_h handle) noexcept : HeldPayload(handle) {}
};

// A view into a tree another payload owns: valid while its item stays in
// that tree (until the owner is destroyed or the member holding the item is
// set again); only its own handle is released with it. Move-only.
class PayloadView : public detail::HeldPayload<orvane_payload_release_object> {
 public:
  PayloadView() noexcept : HeldPayload(nullptr) {}
  // Takes over a C view (as handed out by the get_object getters).
  static PayloadView adopt(orvane_payload_h view) noexcept { return PayloadView(view); }

 private:
  explicit PayloadView(orvane_payload_h view) noexcept : HeldPayload(view) {}
};

// Borrows a payload it neither owns nor releases: any Payload or PayloadView,
// or the body of a request (valid only while the request handler runs; it
// may be empty, when the library had no memory for it).
class PayloadRef : public PayloadAccess {
 public:
  explicit PayloadRef(orvane_payload_h handle = nullptr) noexcept : PayloadAccess(handle) {}
  PayloadRef(const PayloadAccess& payload) noexcept  // NOLINT: implicit on purpose
      : PayloadAccess(payload.c_handle()) {}
  // Not from a payload about to end (`PayloadRef r = *Payload::create();`
  // would dangle at once). Another PayloadRef may be copied freely.
  PayloadRef(PayloadAccess&&) = delete;
  PayloadRef(const PayloadAccess&&) = delete;
};

// ---- PayloadAccess, out of line ---------------------------------------------

inline std::error_code PayloadAccess::set_bytes(CStringRef name,
                                                const std::vector<std::uint8_t>& bytes) {
  return set_values(orvane_payload_set_byte_string, name, bytes.data(), bytes.size());
}

inline std::error_code PayloadAccess::set_int_array(CStringRef name,
                                                    const std::vector<int>& values) {
  return set_values(orvane_payload_set_int_array, name, values.data(), values.size());
}

inline std::error_code PayloadAccess::set_bool_array(CStringRef name,
                                                     const std::vector<bool>& values) {
  std::unique_ptr<bool[]> flat(new bool[values.size() + 1]);  // vector<bool> has no data()
  for (std::size_t i = 0; i < values.size(); ++i) flat[i] = values[i];
  return set_values(orvane_payload_set_bool_array, name, flat.get(), values.size());
}

inline std::error_code PayloadAccess::set_double_array(CStringRef name,
                                                       const std::vector<double>& values) {
  return set_values(orvane_payload_set_double_array, name, values.data(), values.size());
}

inline std::error_code PayloadAccess::set_string_array(CStringRef name,
                                                       const std::vector<std::string>& values) {
  std::vector<const char*> texts;
  texts.reserve(values.size());
  for (const std::string& v : values) {
    const CStringRef text(v);
    if (!text.ok()) return errc::invalid_parameter;  // C would store it cut short
    texts.push_back(text.c_str());
  }
  return set_values(orvane_payload_set_string_array, name, texts.data(), texts.size());
}

inline Result<PayloadView> PayloadAccess::set_object(CStringRef name, Payload&& child) {
  if (std::error_code e = moving(name, child)) return e;
  int rc = orvane_payload_set_object(h_, name.c_str(), child.c_handle());
  if (rc != ORVANE_RESOURCE_ERROR_NONE) return detail::to_error(rc);
  if (!contains(name)) return errc::no_data;  // no tree here: nothing moved
  return PayloadView::adopt(child.release());  // the C handle is a view now
}

inline Result<std::vector<PayloadView>> PayloadAccess::set_object_array(
    CStringRef name, std::vector<Payload>&& children) {
  if (!usable(name)) return errc::invalid_parameter;
  std::vector<orvane_payload_h> handles;
  handles.reserve(children.size());
  for (const Payload& c : children) handles.push_back(c.c_handle());
  int rc = orvane_payload_set_object_array(h_, name.c_str(), handles.data(),
                                           detail::c_length(handles.size()));
  if (rc != ORVANE_RESOURCE_ERROR_NONE) return detail::to_error(rc);
  if (!contains(name)) return errc::no_data;
  std::vector<PayloadView> views;
  views.reserve(children.size());
  for (Payload& c : children) views.push_back(PayloadView::adopt(c.release()));
  return views;
}

inline Result<PayloadView> PayloadAccess::add_link(CStringRef resource_uri, Payload&& link) {
  if (std::error_code e = moving(resource_uri, link)) return e;
  int rc = orvane_payload_add_collection_object(h_, resource_uri.c_str(), link.c_handle());
  if (rc != ORVANE_RESOURCE_ERROR_NONE) return detail::to_error(rc);
  if (!contains("links")) return errc::no_data;
  return PayloadView::adopt(link.release());
}

inline std::optional<std::string> PayloadAccess::get_string(CStringRef name) const {
  char* text = nullptr;
  if (!holds_kind(name, PayloadKind::string) || orvane_payload_get_string(h_, name.c_str(), &text) != ORVANE_RESOURCE_ERROR_NONE || !text)
    return std::nullopt;
  std::unique_ptr<char, void (*)(void*)> owned(text, std::free);
  return std::string(text);
}

inline std::optional<std::vector<std::uint8_t>> PayloadAccess::get_bytes(CStringRef name) const {
  unsigned char* bytes = nullptr;
  unsigned int length = 0;
  if (!holds_kind(name, PayloadKind::string) || orvane_payload_get_byte_string(h_, name.c_str(), &bytes, &length) !=
      ORVANE_RESOURCE_ERROR_NONE)
    return std::nullopt;
  std::unique_ptr<unsigned char, void (*)(void*)> owned(bytes, g_free);
  return std::vector<std::uint8_t>(bytes, bytes + length);
}

inline std::optional<PayloadView> PayloadAccess::get_object(CStringRef name) const {
  orvane_payload_h view = nullptr;
  if (!contains(name) ||
      orvane_payload_get_object(h_, name.c_str(), &view) != ORVANE_RESOURCE_ERROR_NONE)
    return std::nullopt;
  return PayloadView::adopt(view);
}

inline std::optional<PayloadView> PayloadAccess::get_link(CStringRef resource_uri) const {
  if (!usable(resource_uri)) return std::nullopt;
  std::optional<PayloadView> table = get_object("links");
  if (!table || !table->contains(resource_uri)) return std::nullopt;
  orvane_payload_h view = nullptr;
  if (orvane_payload_get_collection_object(h_, resource_uri.c_str(), &view) !=
      ORVANE_RESOURCE_ERROR_NONE)
    return std::nullopt;
  return PayloadView::adopt(view);
}

template <class T, class CT, class Get, class Release>
std::optional<std::vector<T>> PayloadAccess::get_array(Get get, Release release,
                                                       const CStringRef& name,
                                                       PayloadKind element) const {
  CT* array = nullptr;
  unsigned int length = 0;
  if (!holds_array_of(name, element) || get(h_, name.c_str(), &array, &length) != ORVANE_RESOURCE_ERROR_NONE) return std::nullopt;
  std::unique_ptr<CT, Release> owned(array, release);
  return std::vector<T>(array, array + length);
}

inline std::optional<std::vector<int>> PayloadAccess::get_int_array(CStringRef name) const {
  return get_array<int, int>(orvane_payload_get_int_array, orvane_payload_release_int_array, name,
                                PayloadKind::number);
}

inline std::optional<std::vector<bool>> PayloadAccess::get_bool_array(CStringRef name) const {
  return get_array<bool, bool>(orvane_payload_get_bool_array, orvane_payload_release_bool_array,
                               name, PayloadKind::boolean);
}

inline std::optional<std::vector<double>> PayloadAccess::get_double_array(CStringRef name) const {
  return get_array<double, double>(orvane_payload_get_double_array,
                                   orvane_payload_release_double_array, name,
                                   PayloadKind::number);
}

inline std::optional<std::vector<std::string>> PayloadAccess::get_string_array(
    CStringRef name) const {
  char** array = nullptr;
  unsigned int length = 0;
  if (!holds_array_of(name, PayloadKind::string) || orvane_payload_get_string_array(h_, name.c_str(), &array, &length) !=
      ORVANE_RESOURCE_ERROR_NONE)
    return std::nullopt;
  auto release = [length](char** a) { orvane_payload_release_string_array(a, length); };
  std::unique_ptr<char*, decltype(release)> owned(array, release);
  std::vector<std::string> out;
  out.reserve(length);
  for (unsigned int i = 0; i < length; ++i) out.emplace_back(array[i] ? array[i] : "");
  return out;
}

inline std::optional<std::vector<PayloadView>> PayloadAccess::get_object_array(
    CStringRef name) const {
  orvane_payload_h* array = nullptr;
  unsigned int length = 0;
  if (!holds_array_of(name, PayloadKind::object) || orvane_payload_get_object_array(h_, name.c_str(), &array, &length) !=
      ORVANE_RESOURCE_ERROR_NONE)
    return std::nullopt;
  // Each view goes to its own PayloadView; the release then frees the array
  // alone, as it skips the entries taken out.
  auto release = [length](orvane_payload_h* a) { orvane_payload_release_object_array(a, length); };
  std::unique_ptr<orvane_payload_h, decltype(release)> owned(array, release);
  std::vector<PayloadView> views;
  views.reserve(length);
  for (unsigned int i = 0; i < length; ++i)
    views.push_back(PayloadView::adopt(std::exchange(array[i], nullptr)));
  return views;
}

inline bool PayloadAccess::holds_array_of(const CStringRef& name, PayloadKind element) const {
  if (!holds_kind(name, PayloadKind::array)) return false;
  std::optional<PayloadView> array = get_object(name);
  return array && detail::children_are(array->c_handle(), element);
}

inline std::vector<PayloadMember> PayloadAccess::members() const {
  std::vector<PayloadMember> out;
  detail::for_each_member(h_, [&out](const char* name, PayloadKind kind) {
    out.push_back(PayloadMember{name ? name : "", kind});
    return true;
  });
  return out;
}

inline Result<std::string> PayloadAccess::dump(Format format) const {
  if (!h_) return errc::invalid_parameter;
  char* text = nullptr;
  int rc = orvane_payload_to_string(h_, format == Format::pretty, &text);
  if (rc != ORVANE_RESOURCE_ERROR_NONE) return detail::to_error(rc);
  std::unique_ptr<char, void (*)(void*)> owned(text, std::free);
  return std::string(text);
}

inline Result<Payload> PayloadAccess::clone() const {
  if (!h_) return errc::invalid_parameter;
  orvane_payload_h copy = nullptr;
  int rc = orvane_payload_clone(h_, &copy);
  if (rc != ORVANE_RESOURCE_ERROR_NONE) return detail::to_error(rc);
  return Payload::adopt(copy);
}

}  // namespace orvane

#endif  // ORVANE_CXX17
#endif  // ORVANE_PAYLOAD_HPP
