// Collection links: one member "links" of the root, holding one link payload
// per resource URI.
#include "common/log.h"
#include "payload/internal.h"

using orvane::kUnitResource;
using orvane::nz;

namespace {

constexpr char kLinks[] = "links";

// Puts link under uri into a new table and the table last into root; false,
// with link still its own payload's and root unchanged, when memory runs out.
bool add_first_link(cJSON* root, const char* uri, cJSON* link) {
  cJSON* table = cJSON_CreateObject();
  if (!table || !orvane::replace_member(table, uri, link)) {
    cJSON_Delete(table);  // empty: link never got in
    return false;
  }
  if (!cJSON_AddItemToObject(root, kLinks, table)) {
    cJSON_DetachItemViaPointer(table, link);
    cJSON_Delete(table);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

ORVANE_API int orvane_payload_add_collection_object(orvane_payload_h payload,
                                                    const char* resource_uri,
                                                    orvane_payload_h value) {
  // A link tree that is missing, hangs elsewhere or holds the target itself
  // is refused like a missing argument.
  if (!payload || !resource_uri || !value || !orvane::can_take_tree(payload->root, value->root)) {
    OV_ERR(kUnitResource, "%s : %s(%d) > payload = [%p], resource_uri=[%s], array=[%p]\n",
           static_cast<void*>(payload), nz(resource_uri), static_cast<void*>(value));
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  if (!payload->root) return ORVANE_RESOURCE_ERROR_NONE;  // nothing to link into
  // Whatever kind the table has, the link goes into it (a received body may
  // hold an array there).
  cJSON* table = cJSON_GetObjectItem(payload->root, kLinks);
  const bool linked = table ? orvane::replace_member(table, resource_uri, value->root)
                            : add_first_link(payload->root, resource_uri, value->root);
  if (!linked) {
    OV_LOG_NO_MEMORY();
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  return ORVANE_RESOURCE_ERROR_NONE;
}

ORVANE_API int orvane_payload_get_collection_object(orvane_payload_h payload,
                                                    const char* resource_uri,
                                                    orvane_payload_h* value) {
  if (!payload || !resource_uri || !value) {
    OV_ERR(kUnitResource, "%s : %s(%d) > payload = [%p], resource_uri=[%s], value = [%p]\n",
           static_cast<void*>(payload), nz(resource_uri), static_cast<void*>(value));
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  cJSON* table = cJSON_GetObjectItem(payload->root, kLinks);
  if (!table) {
    OV_ERR(kUnitResource, "%s : %s(%d) > link_object is NULL\n");
    return ORVANE_RESOURCE_ERROR_NO_DATA;
  }
  cJSON* link = OV_FIND_ITEM(table, resource_uri);
  if (!link) return ORVANE_RESOURCE_ERROR_NO_DATA;
  return orvane::hand_out_view(link, value, __func__, __LINE__);
}

}  // extern "C"
