/*
 * Wraps cJSON so that trees have one owner and readers get a fallback instead of a null. Parsed or
 * built trees travel as Json pointers, and ownership passes to the parent object only when an add
 * succeeds.
 */
#include "json_util.hh"

#include <cstdlib>

namespace thingsim {

Json parse(const std::string& text) { return Json(cJSON_Parse(text.c_str())); }

void add_item(cJSON* object, const char* key, Json item) {
  // The parent owns the item only after a successful add; otherwise the unique_ptr still holds it
  // and frees it.
  if (item && cJSON_AddItemToObject(object, key, item.get())) item.release();
}

void add_parsed(cJSON* object, const char* key, const std::string& text) {
  // Under the key "rep", the text 12 becomes the number 12, while hello is stored as the string
  // "rep_raw".
  Json value = parse(text);
  if (value) {
    add_item(object, key, std::move(value));
    return;
  }
  std::string raw_key = std::string(key) + "_raw";
  cJSON_AddStringToObject(object, raw_key.c_str(), text.c_str());
}

Json string_array(const std::vector<std::string>& items) {
  Json a(cJSON_CreateArray());
  for (const std::string& s : items) cJSON_AddItemToArray(a.get(), cJSON_CreateString(s.c_str()));
  return a;
}

std::string to_line(const cJSON* item) {
  char* text = cJSON_PrintUnformatted(item);
  if (!text) return "";
  std::string line(text);
  free(text);
  return line;
}

std::string get_string(const cJSON* object, const char* key, const std::string& fallback) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  return cJSON_IsString(item) ? std::string(item->valuestring) : fallback;
}

double get_number(const cJSON* object, const char* key, double fallback) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  return cJSON_IsNumber(item) ? item->valuedouble : fallback;
}

bool get_bool(const cJSON* object, const char* key, bool fallback) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  // The type is checked first, so a number such as 1 gives the fallback, not true.
  return cJSON_IsBool(item) ? cJSON_IsTrue(item) : fallback;
}

}  // namespace thingsim
