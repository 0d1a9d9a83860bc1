// Looking into a payload without changing it or logging: its members and
// their kinds, one member's kind, its JSON text, and a deep copy of its tree.
#include <cstdlib>

#include "common/log.h"
#include "payload/internal.h"

using orvane::kUnitResource;

namespace {

// Each cJSON type is a separate bit, so at most one test matches and their order does not matter.
// True and false share one kind.
int kind_of(const cJSON* item) {
  if (cJSON_IsBool(item)) return ORVANE_PAYLOAD_KIND_BOOL;
  if (cJSON_IsNumber(item)) return ORVANE_PAYLOAD_KIND_NUMBER;
  if (cJSON_IsString(item)) return ORVANE_PAYLOAD_KIND_STRING;
  if (cJSON_IsArray(item)) return ORVANE_PAYLOAD_KIND_ARRAY;
  if (cJSON_IsObject(item)) return ORVANE_PAYLOAD_KIND_OBJECT;
  return ORVANE_PAYLOAD_KIND_NULL;  // null, and what no parse produces
}

}  // namespace

extern "C" {

// Visits the direct members in tree order; a nested object or array is reported once and not
// entered. For {"a":1,"b":[2]} the callback sees "a" as NUMBER, then "b" as ARRAY.
ORVANE_API int orvane_payload_foreach_member(orvane_payload_h payload,
                                             orvane_payload_member_cb callback, void* user_data) {
  if (!payload || !callback) {
    OV_ERR(kUnitResource, "%s : %s(%d) > payload = [%p], callback is %s\n",
           static_cast<void*>(payload), callback ? "set" : "NULL");
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  const cJSON* root = payload->root;
  // A missing root or a single value has no members: the callback is not called and the result is
  // still NONE.
  if (!root || !(cJSON_IsObject(root) || cJSON_IsArray(root))) return ORVANE_RESOURCE_ERROR_NONE;
  // Array elements carry no name, so the callback gets NULL for each of them.
  const bool named = cJSON_IsObject(root);
  for (const cJSON* child = root->child; child; child = child->next) {
    // child->next is read after the callback returns, so the callback must not remove the member
    // it is shown. The name still belongs to the tree; copy it to keep it. Returning false ends
    // the walk early, which is not an error.
    if (!callback(named ? child->string : nullptr, kind_of(child), user_data)) break;
  }
  return ORVANE_RESOURCE_ERROR_NONE;
}

// With {"A":1,"a":"x"}, asking for "a" gives NUMBER, because the look-up ignores case and takes
// the first match.
ORVANE_API int orvane_payload_get_kind(orvane_payload_h payload, const char* name, int* kind) {
  if (!payload || !name || !kind) {
    OV_ERR(kUnitResource, "%s : %s(%d) > payload = [%p], name = [%s], kind = [%p]\n",
           static_cast<void*>(payload), name ? name : "(null)", static_cast<void*>(kind));
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  // The getters' own look-up, so the kind is that of the member they read.
  const cJSON* item = payload->root ? cJSON_GetObjectItem(payload->root, name) : nullptr;
  // Absence is an ordinary answer here: no log line, and *kind stays as it was.
  if (!item) return ORVANE_RESOURCE_ERROR_NO_DATA;
  *kind = kind_of(item);
  return ORVANE_RESOURCE_ERROR_NONE;
}

// Prints the subtree at the handle's root, so a view yields just its own item. The caller owns the
// text and releases it with free.
ORVANE_API int orvane_payload_to_string(orvane_payload_h payload, bool formatted, char** text) {
  if (!payload || !text) {
    OV_ERR(kUnitResource, "%s : %s(%d) > payload = [%p], text = [%p]\n",
           static_cast<void*>(payload), static_cast<void*>(text));
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  // Tested apart from printing, so that a NULL from the printer can be reported as memory running
  // out.
  if (!payload->root) return ORVANE_RESOURCE_ERROR_NO_DATA;
  char* printed = formatted ? cJSON_Print(payload->root) : cJSON_PrintUnformatted(payload->root);
  if (!printed) {
    OV_LOG_NO_MEMORY();
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  *text = printed;
  return ORVANE_RESOURCE_ERROR_NONE;
}

// The result owns its tree even when payload is a view, so it outlives the source and is released
// with orvane_payload_destroy. The copied root hangs nowhere, so can_take_tree accepts it where it
// would refuse the view's linked item.
ORVANE_API int orvane_payload_clone(orvane_payload_h payload, orvane_payload_h* copy) {
  if (!payload || !copy) {
    OV_ERR(kUnitResource, "%s : %s(%d) > payload = [%p], copy = [%p]\n",
           static_cast<void*>(payload), static_cast<void*>(copy));
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  cJSON* tree = nullptr;
  // The flag true copies the children as well. A NULL root is no failure: the clone then has a
  // NULL root too.
  if (payload->root && !(tree = cJSON_Duplicate(payload->root, true))) {
    OV_LOG_NO_MEMORY();
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  // The copy of a view's item stands alone: cJSON_Duplicate drops its name.
  orvane_payload_h created = orvane::payload_new(tree);
  // payload_new does not take over the tree when it fails, so the tree is deleted here. *copy is
  // written only on success.
  if (!created) {
    cJSON_Delete(tree);
    OV_LOG_NO_MEMORY();
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  *copy = created;
  return ORVANE_RESOURCE_ERROR_NONE;
}

}  // extern "C"
