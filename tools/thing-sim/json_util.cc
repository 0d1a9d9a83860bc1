#include "json_util.hh"

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace thingsim {
namespace {

constexpr char kReplacement[] = "\xef\xbf\xbd";  // U+FFFD

bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// The length of the UTF-8 sequence at p when it is whole and valid (not a
// NUL); otherwise 0, with *bad the bytes one U+FFFD stands for: the lead
// byte and the continuation bytes that could still have begun a valid one.
std::size_t sequence_at(const unsigned char* p, std::size_t left, std::size_t* bad) {
  const unsigned char c = p[0];
  *bad = 1;
  if (c != 0 && c < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xbf;  // the range of the second byte
  if (in(c, 0xc2, 0xdf)) need = 1;
  else if (c == 0xe0) need = 2, lo = 0xa0;
  else if (in(c, 0xe1, 0xec) || in(c, 0xee, 0xef)) need = 2;
  else if (c == 0xed) need = 2, hi = 0x9f;  // no surrogates
  else if (c == 0xf0) need = 3, lo = 0x90;
  else if (in(c, 0xf1, 0xf3)) need = 3;
  else if (c == 0xf4) need = 3, hi = 0x8f;  // nothing above U+10FFFF
  else return 0;
  for (std::size_t i = 1; i <= need; i++) {
    if (i >= left || !in(p[i], i == 1 ? lo : 0x80, i == 1 ? hi : 0xbf)) return 0;
    *bad = i + 1;
  }
  return need + 1;
}

// True when the bytes are UTF-8. Every line is checked and nearly all are
// ASCII: eight bytes at a time first, GLib's check from the first that is not.
bool is_utf8(const char* data, std::size_t size) {
  std::size_t at = 0;
  for (std::uint64_t word; at + 8 <= size; at += 8) {
    std::memcpy(&word, data + at, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (at < size && static_cast<unsigned char>(data[at]) < 0x80) at++;
  return at == size || g_utf8_validate(data + at, static_cast<gssize>(size - at), nullptr);
}

std::string base64_of(const char* data, std::size_t size) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(data), size);
  std::string out = text;
  g_free(text);
  return out;
}

// Replaces a string that is not UTF-8 in place; true when it did.
bool repair(char** text) {
  if (!*text || g_utf8_validate(*text, -1, nullptr)) return false;
  const std::string fixed = valid_utf8(*text, std::strlen(*text));
  char* copy = static_cast<char*>(cJSON_malloc(fixed.size() + 1));
  if (!copy) return false;
  std::memcpy(copy, fixed.c_str(), fixed.size() + 1);
  cJSON_free(*text);
  *text = copy;
  return true;
}

// Adds a string member right after child (named, as cJSON adds them, by
// adding it last and moving it); returns it.
cJSON* insert_after(cJSON* object, cJSON* child, const char* key, const std::string& text) {
  cJSON* added = cJSON_CreateString(text.c_str());
  if (!added || !cJSON_AddItemToObject(object, key, added)) {
    cJSON_Delete(added);
    return child;
  }
  if (added == child->next) return added;
  cJSON_DetachItemViaPointer(object, added);
  added->prev = child;
  added->next = child->next;
  if (child->next) child->next->prev = added;
  else object->child->prev = added;  // cJSON's head points back at the tail
  child->next = added;
  return added;
}

// Repairs every string and member name below item; with siblings, a string
// member F of an object whose text was repaired gets F_bytes beside it.
void repair_tree(cJSON* item, bool siblings) {
  for (cJSON* child = item ? item->child : nullptr; child; child = child->next) {
    if (!(child->type & cJSON_StringIsConst)) repair(&child->string);
    const bool text = cJSON_IsString(child) && !(child->type & cJSON_IsReference) && child->valuestring;
    if (text && !g_utf8_validate(child->valuestring, -1, nullptr)) {
      const std::string bytes = base64_of(child->valuestring, std::strlen(child->valuestring));
      repair(&child->valuestring);
      const std::string key = std::string(child->string ? child->string : "") + "_bytes";
      if (siblings && cJSON_IsObject(item) && child->string && !cJSON_GetObjectItemCaseSensitive(item, key.c_str()))
        child = insert_after(item, child, key.c_str(), bytes);
    }
    repair_tree(child, siblings);
  }
}

}  // namespace

std::string valid_utf8(const char* data, std::size_t size) {
  std::string out;
  out.reserve(size);
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  for (std::size_t at = 0, bad = 0; at < size;) {
    const std::size_t n = sequence_at(p + at, size - at, &bad);
    if (n) out.append(data + at, n);
    else out += kReplacement;
    at += n ? n : bad;
  }
  return out;
}

bool is_clean_text(const char* data, std::size_t size) {
  return std::memchr(data, 0, size) == nullptr && is_utf8(data, size);
}

Json parse(const std::string& text) {
  Json value(cJSON_Parse(text.c_str()));
  if (value && !is_utf8(text.data(), text.size())) {
    // A scalar is the root itself; the others hold it below.
    Json holder(cJSON_CreateArray());
    cJSON_AddItemToArray(holder.get(), value.release());
    repair_tree(holder.get(), false);
    value.reset(cJSON_DetachItemFromArray(holder.get(), 0));
  }
  return value;
}

void add_text(cJSON* object, const char* key, const std::string& text) {
  if (is_clean_text(text.data(), text.size())) {
    cJSON_AddStringToObject(object, key, text.c_str());
    return;
  }
  cJSON_AddStringToObject(object, key, valid_utf8(text).c_str());
  const std::string bytes_key = std::string(key) + "_bytes";
  cJSON_AddStringToObject(object, bytes_key.c_str(), base64_of(text.data(), text.size()).c_str());
}

void add_item(cJSON* object, const char* key, Json item) {
  // The parent owns the item only after a successful add; otherwise the unique_ptr still holds it
  // and frees it.
  if (item && cJSON_AddItemToObject(object, key, item.get())) item.release();
}

void add_parsed(cJSON* object, const char* key, const std::string& text) {
  Json value = parse(text);
  if (value) {
    add_item(object, key, std::move(value));
    return;
  }
  add_text(object, (std::string(key) + "_raw").c_str(), text);
}

Json string_array(const std::vector<std::string>& items) {
  Json a(cJSON_CreateArray());
  for (const std::string& s : items) cJSON_AddItemToArray(a.get(), cJSON_CreateString(s.c_str()));
  return a;
}

namespace {
std::string print(const cJSON* item) {
  char* text = cJSON_PrintUnformatted(item);
  if (!text) return "";
  std::string line(text);
  free(text);
  return line;
}
}  // namespace

// The one place JSON text is made: a tree holding text that is not UTF-8 is
// printed from a repaired copy.
std::string to_line(const cJSON* item) {
  std::string line = print(item);
  if (is_utf8(line.data(), line.size())) return line;
  Json holder(cJSON_CreateArray());
  cJSON_AddItemToArray(holder.get(), cJSON_Duplicate(item, true));
  repair_tree(holder.get(), true);
  line = print(holder->child);
  // Nothing the tree holds can still be wrong; should it, no bad byte goes out.
  return g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr) ? line : valid_utf8(line);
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
