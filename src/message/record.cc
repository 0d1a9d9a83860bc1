// What push and notification messages share: the record, the uri and type
// members, the payload copy and the send.
#include <memory>
#include <utility>

#include "message/internal.h"
#include "common/owned.h"
#include "payload/internal.h"
#include "resource/internal.h"

namespace orvane {

namespace {

constexpr char kUri[] = "noti_uri";
constexpr char kType[] = "noti_type";
constexpr char kPayload[] = "noti_payload";
constexpr char kNamePayload[] = "noti_name_payload";

// Replaces key with value, which is freed unless it got in.
int put_member(message_record* msg, const char* key, UniqueJson value, const char* func, int line) {
  // Only a raw pointer is lent here. If the member is not put in, value still owns the item and
  // frees it on return.
  if (!replace_member(msg->root, key, value.get())) {
    log_message_no_memory(func, line);
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  // Without this the item would be freed at return while the message's tree still points to it.
  value.release();  // the message owns it now
  return ORVANE_RESOURCE_ERROR_NONE;
}

// The copy a payload member holds: the tree, and for notifications the name last.
UniqueJson payload_copy(const cJSON* tree, const char* name) {
  // The true flag copies the children as well, so the result shares no nodes with the payload and
  // can hang in the message's tree.
  UniqueJson copy(cJSON_Duplicate(tree, true));
  if (!copy || !name) return copy;
  UniqueJson name_item(cJSON_CreateString(name));
  // The name is appended: {"a":1} with name "n" becomes {"a":1,"noti_name_payload":"n"}. cJSON
  // does not look for an existing key when adding, so a payload that already has this member keeps
  // it ahead of the new one. On failure both the item and the unfinished copy are freed.
  if (!name_item || !cJSON_AddItemToObject(copy.get(), kNamePayload, name_item.get())) return nullptr;
  name_item.release();
  return copy;
}

}  // namespace

void log_message_no_json(const char* func, int line) {
  dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > Json creation is failed\n", kUnitNotification,
             func, line);
}

void log_message_no_memory(const char* func, int line) {
  dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > Memory allocation is failed\n",
             kUnitNotification, func, line);
}

int destroy_message(message_record* msg, const char* func, int line) {
  if (!msg) {
    dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > handle is NULL\n", kUnitNotification, func,
               line);
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  // The tree goes first, as its pointer lives in the record. The record came from calloc in
  // create_message(), hence free and not delete.
  cJSON_Delete(msg->root);
  std::free(msg);
  return ORVANE_RESOURCE_ERROR_NONE;
}

int set_message_uri(message_record* msg, const char* uri, const char* func, int line) {
  if (!msg || !uri) {
    dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > handle = [%p], uri=[%s]\n", kUnitNotification,
               func, line, static_cast<void*>(msg), nz(uri));
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  return put_message_string(msg, kUri, uri, func, line);
}

int set_message_type(message_record* msg, int type, const char* func, int line) {
  if (!msg) {
    dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > handle = [%p]\n", kUnitNotification, func,
               line, static_cast<void*>(msg));
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  // cJSON keeps numbers as double, which holds a 32-bit int exactly. The type is not checked
  // against any range.
  return put_member(msg, kType, UniqueJson(cJSON_CreateNumber(type)), func, line);
}

int put_message_string(message_record* msg, const char* key, const char* value, const char* func,
                       int line) {
  // cJSON copies the text, so the caller may reuse or free its buffer afterwards.
  return put_member(msg, key, UniqueJson(cJSON_CreateString(value)), func, line);
}

int put_message_payload(message_record* msg, orvane_payload_h payload, const char* name,
                        const char* func, int line) {
  // msg is used unchecked from here on; the exported setters refuse a null one before calling.
  const cJSON* tree = payload_root(payload);
  if (!tree) {
    // A body that was not JSON has nothing to copy: the old member just goes.
    cJSON_DeleteItemFromObject(msg->root, kPayload);
    // Still a success, and a given name is dropped along with the old member.
    return ORVANE_RESOURCE_ERROR_NONE;
  }
  // The copy is complete before the message is touched, so running out of memory here leaves the
  // old payload in place.
  UniqueJson copy = payload_copy(tree, name);
  if (!copy) {
    log_message_no_memory(func, line);
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  return put_member(msg, kPayload, std::move(copy), func, line);
}

bool resource_given(orvane_resource_h handle, const char* func, int line) {
  if (handle) return true;
  dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > orvane resource handle is NULL\n",
             kUnitNotification, func, line);
  return false;
}

bool send_message(const HandleCall& call, const message_record* msg, send_method method,
                  int* result, const char* func, int line) {
  // The text lives until the method has returned and is then freed, whatever the result.
  UniqueText text(cJSON_Print(msg->root));
  if (!text) {
    dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > json string is NULL\n", kUnitNotification,
               func, line);
    // *result is left untouched, so the caller must test the return value before reading it.
    return false;
  }
  *result = method(call.proxy(), text.get());
  return true;
}

}  // namespace orvane
