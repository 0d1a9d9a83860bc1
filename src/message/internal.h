// The record behind push and notification messages and the steps the two
// families share. Each helper logs under the name and line of the exported
// function that calls it.
#ifndef ORVANE_MESSAGE_INTERNAL_H
#define ORVANE_MESSAGE_INTERNAL_H

#include <cJSON.h>

#include <cstdlib>

#include "common/log.h"
#include "orvane_resource.h"
#include "orvane_resource_proxy.h"

namespace orvane {

// One JSON object, owned by the record.
struct message_record {
  cJSON* root;
};

// Logs "Json creation is failed" or "Memory allocation is failed".
void log_message_no_json(const char* func, int line);
void log_message_no_memory(const char* func, int line);

// A new, empty message of the family's record type stored through msg.
template <typename Msg>
int create_message(Msg** msg, const char* func, int line) {
  if (!msg) {
    dlog_print(DLOG_ERROR, kClientTag, "%s : %s(%d) > handle address is NULL\n", kUnitNotification,
               func, line);
    return ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  }
  *msg = nullptr;
  cJSON* root = cJSON_CreateObject();
  if (!root) {
    log_message_no_json(func, line);
    return ORVANE_RESOURCE_ERROR_OPERATION_FAILED;
  }
  auto* record = static_cast<Msg*>(std::calloc(1, sizeof(Msg)));
  if (!record) {
    cJSON_Delete(root);
    log_message_no_memory(func, line);
    return ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
  }
  record->root = root;
  *msg = record;
  return ORVANE_RESOURCE_ERROR_NONE;
}

int destroy_message(message_record* msg, const char* func, int line);
int set_message_uri(message_record* msg, const char* uri, const char* func, int line);
int set_message_type(message_record* msg, int type, const char* func, int line);

// Puts value under key as a new string member, last. NONE or OUT_OF_MEMORY
// (logged; the message is then as it was).
int put_message_string(message_record* msg, const char* key, const char* value, const char* func,
                       int line);

// Sets "noti_payload" to a deep copy of payload's tree, with "noti_name_payload"
// = name appended to the copy when name is given. A payload without a tree
// only removes the member.
int put_message_payload(message_record* msg, orvane_payload_h payload, const char* name,
                        const char* func, int line);

// False after logging a NULL resource handle.
bool resource_given(orvane_resource_h handle, const char* func, int line);

using send_method = int (*)(rpc_port_proxy_ov_resource_h proxy, const char* message);

class HandleCall;

// Prints msg and hands the text to method over the call's proxy. False after
// logging when no text could be printed; otherwise *result is the method's.
bool send_message(const HandleCall& call, const message_record* msg, send_method method,
                  int* result, const char* func, int line);

}  // namespace orvane

// The two families share the record; each keeps its own handle type.
struct orvane_push_msg_s : orvane::message_record {};
struct orvane_notification_msg_s : orvane::message_record {};

#endif  // ORVANE_MESSAGE_INTERNAL_H
