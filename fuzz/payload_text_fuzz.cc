// Parses arbitrary text as a request body and reads every member with every
// getter, then checks that printing, parsing and printing again is stable.
#include <cJSON.h>
#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orvane_resource.h"
#include "payload/internal.h"
#include "fuzz_quiet.hh"

namespace {

// Getters that return 0 hand over an array the caller must release with the function for its
// element type, so each release sits inside its own check. The string and object releases also
// take the length, which n holds only until the next getter reuses it.
void read_arrays(orvane_payload_h p, const char* name) {
  unsigned int n = 0;
  int* ints = nullptr;
  if (orvane_payload_get_int_array(p, name, &ints, &n) == 0) orvane_payload_release_int_array(ints);
  bool* bools = nullptr;
  if (orvane_payload_get_bool_array(p, name, &bools, &n) == 0) orvane_payload_release_bool_array(bools);
  double* doubles = nullptr;
  if (orvane_payload_get_double_array(p, name, &doubles, &n) == 0)
    orvane_payload_release_double_array(doubles);
  char** strings = nullptr;
  if (orvane_payload_get_string_array(p, name, &strings, &n) == 0)
    orvane_payload_release_string_array(strings, n);
  orvane_payload_h* objects = nullptr;
  if (orvane_payload_get_object_array(p, name, &objects, &n) == 0) {
    for (unsigned int i = 0; i < n; i++) {
      // Reads through each element handle while the array still owns it; a missing or non-integer
      // "value" is fine, as the result is ignored.
      int v = 0;
      orvane_payload_get_int(objects[i], "value", &v);
    }
    orvane_payload_release_object_array(objects, n);
  }
}

void read_member(orvane_payload_h p, const char* name) {
  int i = 0;
  orvane_payload_get_int(p, name, &i);
  bool b = false;
  orvane_payload_get_bool(p, name, &b);
  double d = 0;
  orvane_payload_get_double(p, name, &d);
  char* s = nullptr;
  // The string goes back through free, but the byte string below through g_free; the two must not
  // be swapped.
  if (orvane_payload_get_string(p, name, &s) == 0) free(s);
  unsigned char* bytes = nullptr;
  unsigned int len = 0;
  if (orvane_payload_get_byte_string(p, name, &bytes, &len) == 0) g_free(bytes);
  orvane_payload_h view = nullptr;
  if (orvane_payload_get_object(p, name, &view) == 0) orvane_payload_release_object(view);
  if (orvane_payload_get_collection_object(p, name, &view) == 0) orvane_payload_release_object(view);
  read_arrays(p, name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvane::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;  // deep nesting is bounded by cJSON; keep runs quick
  // The copy adds the terminating NUL that the raw input lacks. A zero byte inside the input ends
  // the text early: the bytes {} 00 7B are parsed as {}.
  std::string text(reinterpret_cast<const char*>(data), size);
  orvane_payload_h p = orvane::payload_from_text(text.c_str());
  if (!p) return 0;
  if (cJSON* root = orvane::payload_root(p)) {
    // Elements of a root array have no name, so the check on m->string skips them.
    for (cJSON* m = root->child; m; m = m->next)
      if (m->string) read_member(p, m->string);
    // Runs even when the body has no such member, so the getters also meet an absent name.
    read_member(p, "links");
  }
  char* once = orvane::payload_print(p);
  if (once) {
    orvane_payload_h again = orvane::payload_from_text(once);
    char* twice = again ? orvane::payload_print(again) : nullptr;
    // Compares the two printed forms, not the input, whose spacing may differ. A null twice means
    // the printed text failed to parse or print again, which also counts as a failure; abort makes
    // the fuzzer record the input.
    if (!twice || std::strcmp(once, twice) != 0) abort();
    free(twice);
    orvane_payload_destroy(again);
    free(once);
  }
  orvane_payload_destroy(p);
  return 0;
}
