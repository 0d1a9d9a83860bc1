/*
 * Client side of the thing service's IPC interface "ov_resource".
 *
 * A proxy stands for one connection. Methods block the calling thread until
 * the service's reply has been read (or the wait has failed) and record the
 * platform's last result: 0, or -5 when the request could not be sent.
 * Return values: 0 success, -1 for a failure the proxy detects itself,
 * otherwise the code of the facility or of the service.
 *
 * Threads: any function from any thread; destroy wakes methods in flight on
 * other threads, and a proxy already destroyed is refused (-1, or false).
 */
#ifndef ORVANE_RESOURCE_PROXY_H
#define ORVANE_RESOURCE_PROXY_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ORVANE_API
#define ORVANE_API __attribute__((visibility("default")))
#endif

typedef struct ov_resource_s *rpc_port_proxy_ov_resource_h;

typedef void (*rpc_port_proxy_ov_resource_connection_cb)(rpc_port_proxy_ov_resource_h proxy,
							  void *user_data);

/* Any entry may be NULL. Copied by create. */
typedef struct {
	rpc_port_proxy_ov_resource_connection_cb connected;
	rpc_port_proxy_ov_resource_connection_cb disconnected;
	rpc_port_proxy_ov_resource_connection_cb rejected;
} rpc_port_proxy_ov_resource_connection_cbs;

/* Delegates: a callback the service calls back through events. */
typedef struct ov_resource_request_cb_s *rpc_port_ov_resource_request_cb_h;
typedef struct ov_resource_cloud_reg_status_cb_s *rpc_port_ov_resource_cloud_reg_status_cb_h;

/* uri and payload belong to the proxy, valid during the call, may be NULL. */
typedef void (*rpc_port_ov_resource_request_cb_fn)(void *user_data, int req_id, const char *uri,
						   int req_type, const char *payload);
typedef void (*rpc_port_ov_resource_cloud_reg_status_cb_fn)(void *user_data, bool status);

/* The interface's list of strings. */
typedef struct array_string_s *rpc_port_array_string_h;

/* ---- Proxy lifecycle ---------------------------------------------------- */

/* Copies app_id and *callbacks. 0 and *proxy, or an error with *proxy untouched. */
ORVANE_API int rpc_port_proxy_ov_resource_create(const char *app_id,
						 rpc_port_proxy_ov_resource_connection_cbs *callbacks,
						 void *user_data,
						 rpc_port_proxy_ov_resource_h *proxy);
/* Starts connecting; the outcome arrives as the connected or rejected callback. */
ORVANE_API int rpc_port_proxy_ov_resource_connect(rpc_port_proxy_ov_resource_h proxy);
/* Releases the proxy and every delegate it holds. Nothing is sent. */
ORVANE_API int rpc_port_proxy_ov_resource_destroy(rpc_port_proxy_ov_resource_h proxy);

/* ---- Methods ------------------------------------------------------------ */

/* true when the service is in update-ready mode; false also on failure. */
ORVANE_API bool rpc_port_proxy_ov_resource_invoke_is_update_ready(rpc_port_proxy_ov_resource_h proxy);
ORVANE_API int rpc_port_proxy_ov_resource_invoke_send_response(rpc_port_proxy_ov_resource_h proxy,
							       int req_id, bool result,
							       const char *uri,
							       const char *payload);
ORVANE_API int rpc_port_proxy_ov_resource_invoke_send_notify(rpc_port_proxy_ov_resource_h proxy,
							     const char *uri, const char *payload);
ORVANE_API int rpc_port_proxy_ov_resource_invoke_send_push_msg(rpc_port_proxy_ov_resource_h proxy,
							       const char *message);
ORVANE_API int rpc_port_proxy_ov_resource_invoke_send_notification_msg(
	rpc_port_proxy_ov_resource_h proxy, const char *message);
/* Whenever a reply was read, *uris is a new array (destroy it), whatever the result. */
ORVANE_API int rpc_port_proxy_ov_resource_invoke_get_uris(rpc_port_proxy_ov_resource_h proxy,
							  rpc_port_array_string_h *uris);
/* Past the proxy and connection checks the proxy owns the delegate. */
ORVANE_API int rpc_port_proxy_ov_resource_invoke_set_request_cb(
	rpc_port_proxy_ov_resource_h proxy, rpc_port_ov_resource_request_cb_h delegate);
ORVANE_API int rpc_port_proxy_ov_resource_invoke_unset_request_cb(rpc_port_proxy_ov_resource_h proxy);
ORVANE_API int rpc_port_proxy_ov_resource_invoke_set_cloud_reg_status_cb(
	rpc_port_proxy_ov_resource_h proxy, rpc_port_ov_resource_cloud_reg_status_cb_h delegate);
ORVANE_API int rpc_port_proxy_ov_resource_invoke_unset_cloud_reg_status_cb(
	rpc_port_proxy_ov_resource_h proxy);

/* ---- Delegates ---------------------------------------------------------- */

/* A new delegate with the next sequence number of its kind; NULL when out of memory. */
ORVANE_API rpc_port_ov_resource_request_cb_h rpc_port_ov_resource_request_cb_create(
	rpc_port_ov_resource_request_cb_fn callback, bool one_shot, void *user_data);
ORVANE_API rpc_port_ov_resource_cloud_reg_status_cb_h rpc_port_ov_resource_cloud_reg_status_cb_create(
	rpc_port_ov_resource_cloud_reg_status_cb_fn callback, bool one_shot, void *user_data);
/* Frees a delegate that no proxy holds. */
ORVANE_API int rpc_port_proxy_ov_resource_request_cb_destroy(rpc_port_ov_resource_request_cb_h delegate);
ORVANE_API int rpc_port_proxy_ov_resource_cloud_reg_status_cb_destroy(
	rpc_port_ov_resource_cloud_reg_status_cb_h delegate);
/* Takes the delegate out of the proxy's list and frees it; -1 when not there. */
ORVANE_API int rpc_port_proxy_ov_resource_request_cb_dispose(rpc_port_proxy_ov_resource_h proxy,
							     rpc_port_ov_resource_request_cb_h delegate);
ORVANE_API int rpc_port_proxy_ov_resource_cloud_reg_status_cb_dispose(
	rpc_port_proxy_ov_resource_h proxy, rpc_port_ov_resource_cloud_reg_status_cb_h delegate);

/* ---- String array ------------------------------------------------------- */

ORVANE_API int rpc_port_array_string_create(rpc_port_array_string_h *array);
ORVANE_API int rpc_port_array_string_destroy(rpc_port_array_string_h array);
ORVANE_API int rpc_port_array_string_clone(rpc_port_array_string_h array,
					   rpc_port_array_string_h *clone);
/* Replaces the contents with copies of count strings (a NULL entry stays NULL). */
ORVANE_API int rpc_port_array_string_set_array_strings(rpc_port_array_string_h array,
						       const char **strings, int count);
/* A new table of copies: free() each string, then the table. An empty array
 * returns 0 and writes neither out-parameter. */
ORVANE_API int rpc_port_array_string_get_array_strings(rpc_port_array_string_h array,
						       char ***strings, int *count);

#ifdef __cplusplus
}
#endif

#endif /* ORVANE_RESOURCE_PROXY_H */
