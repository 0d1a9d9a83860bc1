// The payload record's tree: text in and out, and the moves every setter
// shares.
#include <cstdlib>

#include "common/log.h"
#include "payload/internal.h"

namespace orvane {

cJSON* payload_root(orvane_payload_h payload) { return payload ? payload->root : nullptr; }

// Printed into a buffer that grows as cJSON_Print's does, but is not shrunk
// to the text at the end: the text lives only until it is sent, and the
// shrink would split the block, whose rest, merged into the heap's top,
// makes glibc sweep every small free block into its bins at each answer.
char* payload_print(orvane_payload_h payload) {
  constexpr int kPrintRoom = 256;  // cJSON_Print's first buffer
  cJSON* root = payload_root(payload);
  return root ? cJSON_PrintBuffered(root, kPrintRoom, 1) : nullptr;
}

orvane_payload_h payload_from_text(const char* text) {
  orvane_payload_h payload = payload_new(nullptr);
  if (payload && text) payload->root = cJSON_Parse(text);
  return payload;
}

orvane_payload_h payload_new(cJSON* root) {
  auto* payload = static_cast<orvane_payload_h>(std::malloc(sizeof(orvane_payload_s)));
  if (payload) payload->root = root;
  return payload;
}

bool replace_member(cJSON* object, const char* name, cJSON* item) {
  // The new member goes in first so that a failure leaves the old one. The
  // old one is the member the case-insensitive lookup found; it is removed
  // by its address, so the object is walked once, not twice.
  cJSON* old = object->child ? cJSON_GetObjectItem(object, name) : nullptr;
  if (!item || !cJSON_AddItemToObject(object, name, item)) return false;
  if (old) cJSON_Delete(cJSON_DetachItemViaPointer(object, old));
  return true;
}

namespace {

bool tree_holds(const cJSON* tree, const cJSON* item) {
  // Depth-first over the children; recursion depth is bounded by the tree's
  // nesting, which the parser limits.
  if (tree == item) return true;
  for (const cJSON* child = tree->child; child; child = child->next) {
    if (tree_holds(child, item)) return true;
  }
  return false;
}

}  // namespace

bool can_take_tree(const cJSON* target, const cJSON* given) {
  if (!given) return false;
  // A linked item always has prev set (a lone child points at itself).
  if (given->prev || given->next) return false;
  return !target || !tree_holds(given, target);
}

bool setter_args_ok(bool ok, orvane_payload_h payload, const char* attr_name, const void* array,
                    const char* func, int line) {
  if (ok) return true;
  OV_LOG_AT(DLOG_ERROR, kUnitResource, func, line, "payload = [%p], attr_name=[%s], array=[%p]\n",
            static_cast<void*>(payload), nz(attr_name), array);
  return false;
}

void log_no_memory(const char* func, int line) {
  OV_LOG_AT(DLOG_ERROR, kUnitResource, func, line, "memory allocation is failed\n");
}

int put_built(cJSON* root, const char* name, cJSON* built, const char* func, int line) {
  if (!root) {
    // Nothing to store into (a body that was not JSON); not a failure.
    cJSON_Delete(built);
    return ORVANE_RESOURCE_ERROR_NONE;
  }
  if (replace_member(root, name, built)) return ORVANE_RESOURCE_ERROR_NONE;
  cJSON_Delete(built);  // never linked: deleting it touches nothing else
  log_no_memory(func, line);
  return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
}

int hand_out_view(cJSON* item, orvane_payload_h* value, const char* func, int line) {
  orvane_payload_h view = payload_new(item);
  if (!view) {
    log_no_memory(func, line);
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  *value = view;
  return ORVANE_RESOURCE_ERROR_NONE;
}

cJSON* find_item(cJSON* object, const char* name, const char* func, int line) {
  cJSON* item = cJSON_GetObjectItem(object, name);
  if (!item) {
    OV_LOG_AT(DLOG_ERROR, kUnitResource, func, line, "item is NULL\n");
  }
  return item;
}

}  // namespace orvane
