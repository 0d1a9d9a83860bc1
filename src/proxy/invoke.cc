// The invocation core and the interface's ten methods on it.
#include <last_result.h>

#include "common/log.h"
#include "common/owned.h"
#include "proxy/internal.h"
#include "common/test_hooks.h"

namespace orvane {
namespace proxy {

namespace {

using namespace ov_resource;  // the method ids

constexpr int kSendFailed = -5;

void write_string(rpc_port_parcel_h parcel, const char* s) {
  rpc_port_parcel_write_string(parcel, s ? s : "");
}

// The main port as a call may use it: none once destroy has begun. The
// facility refuses a port whose proxy is already gone, so a port read just
// before a destroy fails the call instead of reaching freed memory.
rpc_port_h main_port(const ProxyRef& call) {
  ov_resource_s* proxy = call.get();
  return proxy->closed.load() ? nullptr : proxy->port.load();
}

// Takes parcels from the main port until one opens with the reply marker and
// hands it to read_reply. False when the port yields no parcel. The port is
// read afresh for every parcel. The facility bounds the whole wait by the
// call's deadline.
template <typename ReadReply>
bool wait_reply(const char* func, const ProxyRef& call, ReadReply read_reply) {
  for (;;) {
    rpc_port_parcel_h raw = nullptr;
    rpc_port_h port = main_port(call);
    if (port) rpc_port_parcel_create_from_port(&raw, port);
    if (!raw) {
      PROXY_ERR_AS(func, "%s: %s(%d) > Invalid protocol");
      return false;
    }
    UniqueParcel reply(raw);
    std::int32_t marker = -1;
    rpc_port_parcel_read_int32(raw, &marker);
    if (marker == kReplyMarker) {
      read_reply(raw);
      return true;
    }
  }
}

// One method call: checks, the request (method id, then write_args), the send
// and the reply wait. The mutex covers sending and waiting together, so calls
// from several threads never take each other's replies. A failed send returns
// the fallback at once: no reply can come for a request that never left.
template <typename Result, typename WriteArgs, typename ReadReply>
Result invoke(const char* func, ov_resource_s* proxy, bool args_ok, std::int32_t method,
              Result fallback, WriteArgs write_args, ReadReply read_reply) {
  // Held from here to the end: a destroy on another thread meanwhile wakes
  // the call and leaves the record to it.
  ProxyRef call = ProxyRef::from_handle(proxy);
  if (!call.held() || !args_ok) {
    PROXY_ERR_AS(func, "%s: %s(%d) > Invalid parameter");
    return fallback;
  }
  rpc_port_h port = main_port(call);
  if (!port) {
    PROXY_ERR_AS(func, "%s: %s(%d) > Not connected");
    return fallback;
  }
  rpc_port_parcel_h raw = nullptr;
  rpc_port_parcel_create(&raw);
  UniqueParcel request(raw);
  rpc_port_parcel_write_int32(raw, method);
  write_args(raw);

  g_rec_mutex_lock(&proxy->mutex);
  // Read again under the mutex: while this call waited for it, the
  // connection may have gone or a destroy begun (which frees the port once
  // the call holding the mutex has left). Either way nothing can be sent.
  port = main_port(call);
  ORVANE_TEST_HOOK(kBeforeSend, proxy);
  int ret = port ? rpc_port_parcel_send(raw, port) : RPC_PORT_ERROR_IO_ERROR;
  request.reset();
  if (ret != 0) {
    PROXY_ERR_AS(func, "%s: %s(%d) > Failed to send parcel. result(%d)", ret);
    g_rec_mutex_unlock(&proxy->mutex);
    set_last_result(kSendFailed);
    return fallback;
  }
  Result result = fallback;
  wait_reply(func, call, [&](rpc_port_parcel_h reply) { read_reply(reply, &result); });
  g_rec_mutex_unlock(&proxy->mutex);
  set_last_result(0);
  return result;
}

void read_int_result(rpc_port_parcel_h reply, int* result) {
  rpc_port_parcel_read_int32(reply, result);
}

template <typename WriteArgs>
int invoke_int(const char* func, ov_resource_s* proxy, bool args_ok, std::int32_t method,
               WriteArgs write_args) {
  return invoke<int>(func, proxy, args_ok, method, -1, write_args, read_int_result);
}

void no_args(rpc_port_parcel_h) {}

// The delegate goes into the proxy's list once written, before the send:
// from here on the proxy owns it, whatever the call's outcome.
int register_delegate(const char* func, ov_resource_s* proxy, ov_resource_delegate_s* delegate,
                      std::int32_t method) {
  return invoke_int(func, proxy, delegate != nullptr, method, [&](rpc_port_parcel_h parcel) {
    rpc_port_parcel_write(parcel, &delegate->parcelable, delegate);
    list_delegate(proxy, delegate);
  });
}

}  // namespace

}  // namespace proxy
}  // namespace orvane

using namespace orvane::proxy;

bool rpc_port_proxy_ov_resource_invoke_is_update_ready(rpc_port_proxy_ov_resource_h proxy) {
  return invoke<bool>(__func__, proxy, true, kIsUpdateReady, false, no_args,
                      [](rpc_port_parcel_h reply, bool* ready) {
                        rpc_port_parcel_read_bool(reply, ready);
                      });
}

int rpc_port_proxy_ov_resource_invoke_send_response(rpc_port_proxy_ov_resource_h proxy,
                                                    int req_id, bool result, const char* uri,
                                                    const char* payload) {
  return invoke_int(__func__, proxy, true, kSendResponse, [&](rpc_port_parcel_h parcel) {
    rpc_port_parcel_write_int32(parcel, req_id);
    rpc_port_parcel_write_bool(parcel, result);
    write_string(parcel, uri);
    write_string(parcel, payload);
  });
}

int rpc_port_proxy_ov_resource_invoke_send_notify(rpc_port_proxy_ov_resource_h proxy,
                                                  const char* uri, const char* payload) {
  return invoke_int(__func__, proxy, true, kSendNotify, [&](rpc_port_parcel_h parcel) {
    write_string(parcel, uri);
    write_string(parcel, payload);
  });
}

int rpc_port_proxy_ov_resource_invoke_send_push_msg(rpc_port_proxy_ov_resource_h proxy,
                                                    const char* message) {
  return invoke_int(__func__, proxy, true, kSendPushMsg,
                    [&](rpc_port_parcel_h parcel) { write_string(parcel, message); });
}

int rpc_port_proxy_ov_resource_invoke_send_notification_msg(rpc_port_proxy_ov_resource_h proxy,
                                                            const char* message) {
  return invoke_int(__func__, proxy, true, kSendNotificationMsg,
                    [&](rpc_port_parcel_h parcel) { write_string(parcel, message); });
}

namespace orvane {
namespace proxy {
namespace {

// The array, read through the parcel's parcelable hook, and whether it came
// whole.
struct UriListRead {
  array_string_s* array;
  bool whole;
};

void read_uri_list(rpc_port_parcel_h parcel, void* data) {
  auto* read = static_cast<UriListRead*>(data);
  read->whole = __array_string_read(parcel, read->array);
}

// A list with missing entries is a malformed reply: the call fails and hands
// out nothing.
void read_uris_reply(const char* func, rpc_port_parcel_h reply, rpc_port_array_string_h* uris,
                     int* result) {
  rpc_port_array_string_h array = nullptr;
  rpc_port_array_string_create(&array);
  if (array) {
    UriListRead read = {array, true};
    rpc_port_parcelable_t decoder = {nullptr, read_uri_list};
    rpc_port_parcel_read(reply, &decoder, &read);
    if (!read.whole) {
      PROXY_ERR_AS(func, "%s: %s(%d) > Invalid protocol");
      rpc_port_array_string_destroy(array);
      return;
    }
  }
  *uris = array;
  rpc_port_parcel_read_int32(reply, result);
}

}  // namespace
}  // namespace proxy
}  // namespace orvane

// Whenever a whole reply is read, *uris gets a new array (null if none could
// be made), whatever the result.
int rpc_port_proxy_ov_resource_invoke_get_uris(rpc_port_proxy_ov_resource_h proxy,
                                               rpc_port_array_string_h* uris) {
  return invoke<int>(__func__, proxy, uris != nullptr, kGetUris, -1, no_args,
                     [&](rpc_port_parcel_h reply, int* result) {
                       read_uris_reply(__func__, reply, uris, result);
                     });
}

int rpc_port_proxy_ov_resource_invoke_set_request_cb(rpc_port_proxy_ov_resource_h proxy,
                                                     rpc_port_ov_resource_request_cb_h delegate) {
  return register_delegate(__func__, proxy, delegate, kSetRequestCb);
}

int rpc_port_proxy_ov_resource_invoke_unset_request_cb(rpc_port_proxy_ov_resource_h proxy) {
  return invoke_int(__func__, proxy, true, kUnsetRequestCb, no_args);
}

int rpc_port_proxy_ov_resource_invoke_set_cloud_reg_status_cb(
    rpc_port_proxy_ov_resource_h proxy, rpc_port_ov_resource_cloud_reg_status_cb_h delegate) {
  return register_delegate(__func__, proxy, delegate, kSetCloudRegStatusCb);
}

int rpc_port_proxy_ov_resource_invoke_unset_cloud_reg_status_cb(
    rpc_port_proxy_ov_resource_h proxy) {
  return invoke_int(__func__, proxy, true, kUnsetCloudRegStatusCb, no_args);
}
