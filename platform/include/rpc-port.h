/*
 * RPC-port facility, client (proxy) side, and parcels.
 *
 * This is the stand-in of the device's facility: Unix domain stream sockets
 * under a runtime directory, one main port (requests and replies) and one
 * callback port (events) per connection, parcels as length-framed messages.
 * Events are delivered one at a time from the default GMainContext.
 */
#ifndef RPC_PORT_H
#define RPC_PORT_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RPC_PORT_API __attribute__((visibility("default")))

#define RPC_PORT_ERROR_NONE 0
#define RPC_PORT_ERROR_IO_ERROR (-5)
#define RPC_PORT_ERROR_OUT_OF_MEMORY (-12)
#define RPC_PORT_ERROR_PERMISSION_DENIED (-13)
#define RPC_PORT_ERROR_INVALID_PARAMETER (-22)

typedef struct rpc_port_s *rpc_port_h;
typedef struct rpc_port_proxy_s *rpc_port_proxy_h;
typedef struct rpc_port_parcel_s *rpc_port_parcel_h;

typedef enum {
	RPC_PORT_PORT_MAIN = 0,
	RPC_PORT_PORT_CALLBACK = 1,
} rpc_port_port_type_e;

/* A record that can move itself through a parcel. */
typedef struct rpc_port_parcelable_s {
	void (*to)(rpc_port_parcel_h parcel, void *data);
	void (*from)(rpc_port_parcel_h parcel, void *data);
} rpc_port_parcelable_t;

typedef void (*rpc_port_proxy_connected_event_cb)(const char *endpoint, const char *port_name,
						  rpc_port_h port, void *user_data);
typedef void (*rpc_port_proxy_disconnected_event_cb)(const char *endpoint, const char *port_name,
						     void *user_data);
typedef void (*rpc_port_proxy_rejected_event_cb)(const char *endpoint, const char *port_name,
						 void *user_data);
typedef void (*rpc_port_proxy_received_event_cb)(const char *endpoint, const char *port_name,
						 void *user_data);

/* ---- Proxy -------------------------------------------------------------- */

RPC_PORT_API int rpc_port_proxy_create(rpc_port_proxy_h *proxy);
/* Releases the proxy and its ports; no event follows. Safe from inside its own event handlers. */
RPC_PORT_API int rpc_port_proxy_destroy(rpc_port_proxy_h proxy);
RPC_PORT_API int rpc_port_proxy_add_connected_event_cb(rpc_port_proxy_h proxy,
						       rpc_port_proxy_connected_event_cb cb,
						       void *user_data);
RPC_PORT_API int rpc_port_proxy_add_disconnected_event_cb(rpc_port_proxy_h proxy,
							  rpc_port_proxy_disconnected_event_cb cb,
							  void *user_data);
RPC_PORT_API int rpc_port_proxy_add_rejected_event_cb(rpc_port_proxy_h proxy,
						      rpc_port_proxy_rejected_event_cb cb,
						      void *user_data);
RPC_PORT_API int rpc_port_proxy_add_received_event_cb(rpc_port_proxy_h proxy,
						      rpc_port_proxy_received_event_cb cb,
						      void *user_data);
/* 0 when the attempt has started (outcome as connected or rejected event),
 * RPC_PORT_ERROR_IO_ERROR when no service listens, RPC_PORT_ERROR_PERMISSION_DENIED
 * when access is refused or the service is not a trusted peer. */
RPC_PORT_API int rpc_port_proxy_connect(rpc_port_proxy_h proxy, const char *appid,
					const char *port_name);
RPC_PORT_API int rpc_port_proxy_get_port(rpc_port_proxy_h proxy, rpc_port_port_type_e type,
					 rpc_port_h *port);

/* ---- Parcels ------------------------------------------------------------ */

RPC_PORT_API int rpc_port_parcel_create(rpc_port_parcel_h *parcel);
/* Waits (boundedly) for the next whole parcel on port; *parcel stays NULL when
 * the port is closed or broken. A wait that times out breaks the connection. */
RPC_PORT_API int rpc_port_parcel_create_from_port(rpc_port_parcel_h *parcel, rpc_port_h port);
/* A parcel over a copy of raw parcel bytes (as rpc_port_parcel_get_raw gives them). */
RPC_PORT_API int rpc_port_parcel_create_from_raw(rpc_port_parcel_h *parcel, const void *raw,
						 size_t size);
RPC_PORT_API int rpc_port_parcel_send(rpc_port_parcel_h parcel, rpc_port_h port);
RPC_PORT_API int rpc_port_parcel_destroy(rpc_port_parcel_h parcel);
/* The parcel's bytes, owned by the parcel. */
RPC_PORT_API int rpc_port_parcel_get_raw(rpc_port_parcel_h parcel, const void **raw,
					 size_t *size);

RPC_PORT_API int rpc_port_parcel_write_int32(rpc_port_parcel_h parcel, int value);
RPC_PORT_API int rpc_port_parcel_write_bool(rpc_port_parcel_h parcel, bool value);
RPC_PORT_API int rpc_port_parcel_write_string(rpc_port_parcel_h parcel, const char *value);
RPC_PORT_API int rpc_port_parcel_write_array_count(rpc_port_parcel_h parcel, int count);
RPC_PORT_API int rpc_port_parcel_write(rpc_port_parcel_h parcel, rpc_port_parcelable_t *parcelable,
				       void *data);

/* Reads take the next value in writing order. A read that finds no value of
 * that kind leaves *value unchanged and returns non-zero. */
RPC_PORT_API int rpc_port_parcel_read_int32(rpc_port_parcel_h parcel, int *value);
RPC_PORT_API int rpc_port_parcel_read_bool(rpc_port_parcel_h parcel, bool *value);
/* *value is a new copy: free() it. */
RPC_PORT_API int rpc_port_parcel_read_string(rpc_port_parcel_h parcel, char **value);
/* Refuses a negative count or one larger than the rest of the parcel could hold. */
RPC_PORT_API int rpc_port_parcel_read_array_count(rpc_port_parcel_h parcel, int *count);
RPC_PORT_API int rpc_port_parcel_read(rpc_port_parcel_h parcel, rpc_port_parcelable_t *parcelable,
				      void *data);

#ifdef __cplusplus
}
#endif

#endif /* RPC_PORT_H */
