// Small cJSON helpers of the simulator: owning pointers, parsing JSON text
// into a field (or keeping the text when it is not JSON), one-line printing.
#ifndef THING_SIM_JSON_UTIL_HH
#define THING_SIM_JSON_UTIL_HH

#include <cjson/cJSON.h>

#include <memory>
#include <string>
#include <vector>

namespace thingsim {

struct JsonDeleter {
  void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

inline Json new_object() { return Json(cJSON_CreateObject()); }

// Parses text; null when it is not JSON.
Json parse(const std::string& text);

// Adds text under key as the JSON value it holds; text that is not JSON goes
// under "<key>_raw" as a string instead, so nothing the peer sent is lost.
void add_parsed(cJSON* object, const char* key, const std::string& text);

// Adds item under key, taking it (released here when it cannot be added).
void add_item(cJSON* object, const char* key, Json item);

// A JSON array of the strings.
Json string_array(const std::vector<std::string>& items);

// The item as one line of JSON text, without the newline ("" when it cannot be printed).
std::string to_line(const cJSON* item);

// Reads a member, with a default for a missing or mistyped one.
std::string get_string(const cJSON* object, const char* key, const std::string& fallback = "");
double get_number(const cJSON* object, const char* key, double fallback);
bool get_bool(const cJSON* object, const char* key, bool fallback);

}  // namespace thingsim

#endif
