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

}  // namespace orvane

#endif  // ORVANE_PAYLOAD_INTERNAL_H
