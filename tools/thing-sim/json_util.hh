// Small cJSON helpers of the simulator: owning pointers, parsing JSON text
// into a field (or keeping the text when it is not JSON), one-line printing
// that always yields UTF-8, whatever bytes a peer sent.
//
// Text that is not UTF-8: every printed line carries it with U+FFFD in
// place of each bad sequence. A member F of an object whose text was not
// UTF-8 also gets a member F_bytes with its exact bytes in standard base64;
// the strings and names inside a parsed JSON text only get U+FFFD (the
// exact bytes are those of the text itself).
#ifndef THING_SIM_JSON_UTIL_HH
#define THING_SIM_JSON_UTIL_HH

#include <cjson/cJSON.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace thingsim {

struct JsonDeleter {
  void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

inline Json new_object() { return Json(cJSON_CreateObject()); }

// Parses text; null when it is not JSON. Strings and names that are not
// UTF-8 come out with U+FFFD.
Json parse(const std::string& text);

// The bytes as UTF-8: each bad sequence (the longest start of one, as web
// browsers decode) and each NUL becomes U+FFFD.
std::string valid_utf8(const char* data, std::size_t size);
inline std::string valid_utf8(const std::string& text) { return valid_utf8(text.data(), text.size()); }
// True when the bytes are UTF-8 without a NUL.
bool is_clean_text(const char* data, std::size_t size);

// Adds text under key as a string, whole: one that is not UTF-8 or holds a
// NUL is added with U+FFFD, and its bytes in base64 under "<key>_bytes".
void add_text(cJSON* object, const char* key, const std::string& text);

// Adds text under key as the JSON value it holds; text that is not JSON goes
// under "<key>_raw" as a string instead, so nothing the peer sent is lost.
void add_parsed(cJSON* object, const char* key, const std::string& text);

// Adds item under key, taking it (released here when it cannot be added).
void add_item(cJSON* object, const char* key, Json item);

// A JSON array of the strings.
Json string_array(const std::vector<std::string>& items);

// The item as one line of JSON text, without the newline ("" when it cannot
// be printed); valid UTF-8 always (see above).
std::string to_line(const cJSON* item);

// Reads a member, with a default for a missing or mistyped one.
std::string get_string(const cJSON* object, const char* key, const std::string& fallback = "");
double get_number(const cJSON* object, const char* key, double fallback);
bool get_bool(const cJSON* object, const char* key, bool fallback);

}  // namespace thingsim

#endif
