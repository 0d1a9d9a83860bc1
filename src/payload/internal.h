// The payload record and what the resource client and the cloud messages use
// of it: the root of the tree, printing it and building one from text.
#ifndef ORVANE_PAYLOAD_INTERNAL_H
#define ORVANE_PAYLOAD_INTERNAL_H

#include <cJSON.h>

#include "orvane_resource.h"

// One pointer, zero-filled with calloc. The record does not say whether it owns
// its tree (a payload made by create or from text) or is a view into another
// payload's tree (handed out by the get_object getters).
struct orvane_payload_s {
  cJSON* root;
};

namespace orvane {

// The tree the handle stands for; NULL for a NULL handle or a NULL root.
cJSON* payload_root(orvane_payload_h payload);

// The formatted JSON text of the payload (cJSON_Print), released with free.
// NULL for a NULL handle, a NULL root or when memory runs out.
char* payload_print(orvane_payload_h payload);

// A new owning payload whose root is the tree parsed from text (cJSON_Parse);
// the root is NULL when text is NULL or not JSON. Release it with
// orvane_payload_destroy. NULL only when the record cannot be allocated.
orvane_payload_h payload_from_text(const char* text);

// ---- Shared by the payload's own functions ----

// A new record whose root is root (a view when root lies in another tree);
// NULL when the record cannot be allocated.
orvane_payload_h payload_new(cJSON* root);

// Puts item last in object under a copy of name and then removes the member
// that name matched before (case-insensitive, first match), so an object keeps
// one member per name. False when the name cannot be copied or item is NULL:
// object is then unchanged and item is still the caller's.
bool replace_member(cJSON* object, const char* name, cJSON* item);

// Whether the tree of given may be linked into the tree that holds target: it
// exists, hangs nowhere yet and does not hold target itself (a payload given
// to itself, to a view into its own tree, or to an ancestor's view).
bool can_take_tree(const cJSON* target, const cJSON* given);

// Stores built (a new value, owned here) under name in root. A NULL built, or
// one that cannot be linked, is freed and logged as an allocation failure under
// func and line; root is then as it was. A NULL root stores nothing. Returns
// NONE or OUT_OF_MEMORY.
int put_built(cJSON* root, const char* name, cJSON* built, const char* func, int line);

// The member of object that name matches (case-insensitive, first match), or
// NULL after logging "item is NULL" under func and line.
cJSON* find_item(cJSON* object, const char* name, const char* func, int line);

// The setters' argument check: unless ok, logs the line naming payload,
// attr_name and array (the value) under func and line.
bool setter_args_ok(bool ok, orvane_payload_h payload, const char* attr_name, const void* array,
                    const char* func, int line);

// Writes a new view of item through value: NONE, or OUT_OF_MEMORY (logged
// under func and line) with value untouched.
int hand_out_view(cJSON* item, orvane_payload_h* value, const char* func, int line);

// Logs "memory allocation is failed" for the calling function.
void log_no_memory(const char* func, int line);

}  // namespace orvane

#define OV_PUT_BUILT(root, name, built) ::orvane::put_built(root, name, built, __func__, __LINE__)
#define OV_FIND_ITEM(object, name) ::orvane::find_item(object, name, __func__, __LINE__)
#define OV_SETTER_ARGS_OK(ok, payload, name, array) \
  ::orvane::setter_args_ok(ok, payload, name, array, __func__, __LINE__)
#define OV_LOG_NO_MEMORY() ::orvane::log_no_memory(__func__, __LINE__)

#endif  // ORVANE_PAYLOAD_INTERNAL_H
