/*
 * orvane-resource: put an application's device resources on the cloud through
 * the on-device thing service.
 *
 * Ownership, in short: a function that takes a `const char *` copies it and
 * leaves it to the caller; a getter that hands out memory says how to release
 * it. Every function checks its pointer arguments first and fails with
 * ORVANE_RESOURCE_ERROR_INVALID_PARAMETER without changing anything.
 * Out-parameters are written only on success unless a function says otherwise.
 *
 * Threads: any function, any thread, any time, with events on the default
 * main context's loop; the contract in full is in docs/architecture.md.
 */
#ifndef ORVANE_RESOURCE_H
#define ORVANE_RESOURCE_H

#include <stdbool.h>

#include <orvane_resource_version.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ORVANE_API
#define ORVANE_API __attribute__((visibility("default")))
#endif

/* ---- Error codes ------------------------------------------------------- */

typedef enum {
	ORVANE_RESOURCE_ERROR_NONE = 0,
	ORVANE_RESOURCE_ERROR_INVALID_PARAMETER = -22,
	ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY = -12,
	ORVANE_RESOURCE_ERROR_PERMISSION_DENIED = -13,
	ORVANE_RESOURCE_ERROR_NO_DATA = -61,
	ORVANE_RESOURCE_ERROR_OPERATION_FAILED = -1073741825,    /* 0xBFFFFFFF */
	ORVANE_RESOURCE_ERROR_SERVICE_UNAVAILABLE = -1073741826, /* 0xBFFFFFFE */
	ORVANE_RESOURCE_ERROR_NOT_SUPPORTED = -1073741822,       /* 0xC0000002 */
} orvane_resource_error_e;

/* ---- Handles ----------------------------------------------------------- */

typedef struct orvane_resource_s *orvane_resource_h;
typedef struct orvane_payload_s *orvane_payload_h;
typedef struct orvane_push_msg_s *orvane_push_msg_h;
typedef struct orvane_notification_msg_s *orvane_notification_msg_h;

/* ---- Resource handle and connection ------------------------------------ */

typedef enum {
	ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED = 0,
	ORVANE_RESOURCE_CONNECTION_STATUS_DISCONNECTED = 1,
	ORVANE_RESOURCE_CONNECTION_STATUS_REJECTED = 2,
} orvane_resource_connection_status_e;

/* Called on the main loop with one of orvane_resource_connection_status_e. */
typedef void (*orvane_resource_connection_status_cb)(orvane_resource_h handle, int status,
						     void *user_data);

/*
 * Creates a handle and starts connecting to the thing service. The outcome
 * comes later through connection_status_cb (may be NULL): CONNECTED, or
 * REJECTED when the service is in update-ready mode (the connection is then
 * dropped on the next idle turn of the main loop). On failure *handle is NULL.
 * Returns NONE, INVALID_PARAMETER, OUT_OF_MEMORY, PERMISSION_DENIED,
 * SERVICE_UNAVAILABLE, NOT_SUPPORTED (the service is not installed) or
 * OPERATION_FAILED.
 */
ORVANE_API int orvane_resource_initialize(orvane_resource_h *handle,
					  orvane_resource_connection_status_cb connection_status_cb,
					  void *user_data);

/*
 * Releases the handle, its connection and its registrations. Safe to call
 * from inside any of the library's callbacks. Returns NONE for every non-NULL
 * handle.
 */
ORVANE_API int orvane_resource_deinitialize(orvane_resource_h handle);

/* ---- Requests and responses -------------------------------------------- */

/*
 * A request from the cloud. uri and payload belong to the library and are
 * valid only until the callback returns: neither destroy nor release the
 * payload. payload may be NULL; when the body was not JSON it holds no tree
 * (getters find nothing, setters store nothing). req_type is 0 to 3.
 */
typedef void (*orvane_resource_request_cb)(orvane_resource_h handle, int req_id, const char *uri,
					   int req_type, orvane_payload_h payload, void *user_data);

/* Registers callback with the service, replacing an earlier registration. */
ORVANE_API int orvane_resource_set_request_cb(orvane_resource_h handle,
					      orvane_resource_request_cb callback, void *user_data);
/* Forgets the request callback locally at once and unregisters it at the service. */
ORVANE_API int orvane_resource_unset_request_cb(orvane_resource_h handle);
/* Answers request req_id. The payload stays the caller's. */
ORVANE_API int orvane_resource_send_response(orvane_resource_h handle, int req_id, const char *uri,
					     orvane_payload_h payload, bool result);
/* Notifies a change of the resource at uri. The payload stays the caller's. */
ORVANE_API int orvane_resource_notify(orvane_resource_h handle, const char *uri,
				      orvane_payload_h payload);

/* ---- Cloud registration status and resource URIs ----------------------- */

/* Called only when the status differs from the last one delivered. */
typedef void (*orvane_resource_cloud_registration_status_cb)(orvane_resource_h handle, bool status,
							     void *user_data);

ORVANE_API int orvane_resource_set_cloud_registration_status_cb(
	orvane_resource_h handle, orvane_resource_cloud_registration_status_cb callback,
	void *user_data);
ORVANE_API int orvane_resource_unset_cloud_registration_status_cb(orvane_resource_h handle);

/*
 * Fetches the resource URIs the service knows. On success *uris is a new array
 * of *count new strings: free() each string, then the array. When the service
 * has none, returns NONE with *count 0 and *uris NULL.
 */
ORVANE_API int orvane_resource_get_uris(orvane_resource_h handle, int *count, char ***uris);

/* ---- Payload ------------------------------------------------------------ */

/*
 * A payload is a JSON object whose members are attributes. Names are matched
 * without regard to letter case; a setter replaces the first matching member
 * and puts the new one last.
 *
 * Two kinds of handle: an owning payload (orvane_payload_create; release with
 * orvane_payload_destroy) and a view into another payload's tree (handed out
 * by the get_object getters; release with orvane_payload_release_object).
 * Giving a payload to set_object, set_object_array or add_collection_object
 * moves its tree into the target: the given handle becomes a view. Only a
 * free-standing owning payload may be given: the target itself, a payload
 * holding the target, a view, a payload without a tree or the same payload
 * twice is refused with INVALID_PARAMETER.
 *
 * A view stays valid while its item stays in its tree. Destroying the owner,
 * or setting again the attribute that holds the item (or one above it),
 * frees the item: the view may then only be released.
 *
 * A setter that runs out of memory returns OUT_OF_MEMORY and leaves the
 * payload (and any payload it was given) as it was. On a payload without a
 * tree (a request body that was not JSON) setters store nothing, move
 * nothing and return NONE.
 *
 * Getters do not test the kind of the member they read (get_int of a string
 * gives 0, get_bool of a number gives false); a missing member gives
 * NO_DATA.
 */
ORVANE_API int orvane_payload_create(orvane_payload_h *payload);
/* Frees an owning payload with its whole tree; never a view. */
ORVANE_API int orvane_payload_destroy(orvane_payload_h payload);
/* Frees a view's handle only; the JSON it points at stays in its tree. */
ORVANE_API int orvane_payload_release_object(orvane_payload_h payload);

ORVANE_API int orvane_payload_set_int(orvane_payload_h payload, const char *attr_name, int value);
ORVANE_API int orvane_payload_set_bool(orvane_payload_h payload, const char *attr_name, bool value);
ORVANE_API int orvane_payload_set_double(orvane_payload_h payload, const char *attr_name,
					 double value);
ORVANE_API int orvane_payload_set_string(orvane_payload_h payload, const char *attr_name,
					 const char *value);
/* Moves value's tree in; value becomes a view (release it, never destroy it). */
ORVANE_API int orvane_payload_set_object(orvane_payload_h payload, const char *attr_name,
					 orvane_payload_h value);
/* Stores the base64 text of length bytes (length > 0). */
ORVANE_API int orvane_payload_set_byte_string(orvane_payload_h payload, const char *attr_name,
					      const unsigned char *value, unsigned int length);

ORVANE_API int orvane_payload_get_int(orvane_payload_h payload, const char *attr_name, int *value);
ORVANE_API int orvane_payload_get_bool(orvane_payload_h payload, const char *attr_name,
				       bool *value);
ORVANE_API int orvane_payload_get_double(orvane_payload_h payload, const char *attr_name,
					 double *value);
/* *value is a new string (free()), or NULL when the attribute holds no text. */
ORVANE_API int orvane_payload_get_string(orvane_payload_h payload, const char *attr_name,
					 char **value);
/* *value is a new view of the member, whatever its kind: release it with
 * orvane_payload_release_object. */
ORVANE_API int orvane_payload_get_object(orvane_payload_h payload, const char *attr_name,
					 orvane_payload_h *value);
/* *value is a new buffer of *length decoded bytes: release it with g_free.
 * A member that holds no text gives NO_DATA with *value NULL and *length 0. */
ORVANE_API int orvane_payload_get_byte_string(orvane_payload_h payload, const char *attr_name,
					      unsigned char **value, unsigned int *length);

/* Array setters: length is 1 to INT_MAX; the first length elements are stored. */
ORVANE_API int orvane_payload_set_int_array(orvane_payload_h payload, const char *attr_name,
					    const int *array, unsigned int length);
ORVANE_API int orvane_payload_set_bool_array(orvane_payload_h payload, const char *attr_name,
					     const bool *array, unsigned int length);
ORVANE_API int orvane_payload_set_double_array(orvane_payload_h payload, const char *attr_name,
					       const double *array, unsigned int length);
/* Every text must be non-NULL. */
ORVANE_API int orvane_payload_set_string_array(orvane_payload_h payload, const char *attr_name,
					       const char **array, unsigned int length);
/* Moves every element's tree in; each element becomes a view. */
ORVANE_API int orvane_payload_set_object_array(orvane_payload_h payload, const char *attr_name,
					       orvane_payload_h *array, unsigned int length);

/* Each getter hands out a new array of *length (at least 1) elements, read
 * from the children of the member (array elements or object members); a
 * missing member or one without children gives NO_DATA. Release the array
 * with the matching release function. */
ORVANE_API int orvane_payload_get_int_array(orvane_payload_h payload, const char *attr_name,
					    int **array, unsigned int *length);
ORVANE_API int orvane_payload_get_bool_array(orvane_payload_h payload, const char *attr_name,
					     bool **array, unsigned int *length);
ORVANE_API int orvane_payload_get_double_array(orvane_payload_h payload, const char *attr_name,
					       double **array, unsigned int *length);
/* Elements are new strings, or NULL for a child without text; release with
 * orvane_payload_release_string_array(array, length), which frees both. */
ORVANE_API int orvane_payload_get_string_array(orvane_payload_h payload, const char *attr_name,
					       char ***array, unsigned int *length);
/* Elements are new views of the children; release with
 * orvane_payload_release_object_array(array, length), which frees the views'
 * handles and the array, never the JSON. */
ORVANE_API int orvane_payload_get_object_array(orvane_payload_h payload, const char *attr_name,
					       orvane_payload_h **array, unsigned int *length);

ORVANE_API int orvane_payload_release_int_array(int *array);
ORVANE_API int orvane_payload_release_bool_array(bool *array);
ORVANE_API int orvane_payload_release_double_array(double *array);
ORVANE_API int orvane_payload_release_string_array(char **array, unsigned int length);
ORVANE_API int orvane_payload_release_object_array(orvane_payload_h *array, unsigned int length);

/* Links value's tree under "links" keyed by resource_uri (replacing a link
 * whose URI matches in any letter case); value becomes a view. "links" is an
 * ordinary attribute too: setting it with any setter replaces every link. */
ORVANE_API int orvane_payload_add_collection_object(orvane_payload_h payload,
						    const char *resource_uri,
						    orvane_payload_h value);
/* *value is a new view of the link: release it with orvane_payload_release_object.
 * NO_DATA when there is no "links" member or no link for resource_uri. */
ORVANE_API int orvane_payload_get_collection_object(orvane_payload_h payload,
						    const char *resource_uri,
						    orvane_payload_h *value);

/* ---- Push and notification messages ------------------------------------ */

/* A message is a JSON object with the keys "noti_uri", "noti_type",
 * "noti_code" (push only) and "noti_payload". Strings and payloads are
 * copied (payloads deeply): the caller keeps its own and stays responsible
 * for destroying it. Setting a key again replaces it and moves it last.
 * Setting a payload without a tree removes "noti_payload". A setter that runs
 * out of memory returns OUT_OF_MEMORY and leaves the message as it was.
 * destroy frees the message with everything it holds. A send neither changes
 * nor consumes the message, and the message keeps no reference to the
 * resource handle. */
ORVANE_API int orvane_push_msg_create(orvane_push_msg_h *msg);
ORVANE_API int orvane_push_msg_destroy(orvane_push_msg_h msg);
ORVANE_API int orvane_push_msg_set_uri(orvane_push_msg_h msg, const char *uri);
ORVANE_API int orvane_push_msg_set_type(orvane_push_msg_h msg, int type);
ORVANE_API int orvane_push_msg_set_code(orvane_push_msg_h msg, const char *code);
ORVANE_API int orvane_push_msg_set_payload(orvane_push_msg_h msg, orvane_payload_h payload);
/* Sends the message's JSON text over handle's connection. Returns NONE,
 * INVALID_PARAMETER, PERMISSION_DENIED (the service answered -13) or
 * OPERATION_FAILED (any other failure, also without a connection). */
ORVANE_API int orvane_send_push_msg(orvane_resource_h handle, orvane_push_msg_h msg);

ORVANE_API int orvane_notification_msg_create(orvane_notification_msg_h *msg);
ORVANE_API int orvane_notification_msg_destroy(orvane_notification_msg_h msg);
ORVANE_API int orvane_notification_msg_set_uri(orvane_notification_msg_h msg, const char *uri);
ORVANE_API int orvane_notification_msg_set_type(orvane_notification_msg_h msg, int type);
/* The copy of payload also carries "noti_name_payload" = name, last. */
ORVANE_API int orvane_notification_msg_set_payload(orvane_notification_msg_h msg, const char *name,
						   orvane_payload_h payload);
/* Sends like orvane_send_push_msg. */
ORVANE_API int orvane_send_notification_msg(orvane_resource_h handle,
					    orvane_notification_msg_h msg);

/* ---- This library's own additions: version, error texts, payload look-ins */
/* Everything above is the thing service's resource interface; these are
 * this library's additions to it. */

/*
 * The version of this library: ORVANE_RESOURCE_VERSION_MAJOR, _MINOR and
 * _PATCH come from orvane_resource_version.h, generated at build time and
 * installed beside this header; they give the version an application was
 * built against.
 */

/*
 * Addition: returns the version of the library loaded at run time,
 * "MAJOR.MINOR.PATCH" (for instance "0.1.0"), which may be newer than the
 * macros above. Never NULL; the text is static: do not free it. Callable from
 * any thread, before or without any other call.
 */
ORVANE_API const char *orvane_resource_version(void);

/*
 * Returns a short English text for an error code of this library (lower case,
 * no trailing period), or "unknown error" for any other value. Never NULL;
 * the text is static: do not free it. Callable from any thread.
 */
ORVANE_API const char *orvane_resource_error_to_string(int error);

/*
 * Looking into a payload (an addition): none of these logs a missing member
 * or changes the payload.
 */
typedef enum {
	ORVANE_PAYLOAD_KIND_NULL = 0,
	ORVANE_PAYLOAD_KIND_BOOL = 1,
	ORVANE_PAYLOAD_KIND_NUMBER = 2,
	ORVANE_PAYLOAD_KIND_STRING = 3,
	ORVANE_PAYLOAD_KIND_ARRAY = 4,
	ORVANE_PAYLOAD_KIND_OBJECT = 5,
} orvane_payload_kind_e;

/* Called once per child in order; return false to stop. name is the member's
 * name (NULL for an element of an array), valid only during the call. */
typedef bool (*orvane_payload_member_cb)(const char *name, int kind, void *user_data);
/* Calls callback for each member of an object payload (or each element of a
 * view of an array), in order, on the calling thread. A payload without a
 * tree, or a view of a value that has no children, calls nothing and returns
 * NONE. The callback must not change the payload. */
ORVANE_API int orvane_payload_foreach_member(orvane_payload_h payload,
					     orvane_payload_member_cb callback, void *user_data);
/* *kind is the kind of the member that the getters find by that name (the
 * first whose name matches in any letter case); NO_DATA, unlogged and *kind
 * untouched, when there is none. */
ORVANE_API int orvane_payload_get_kind(orvane_payload_h payload, const char *name, int *kind);
/* *text is the payload's JSON text (free()): formatted as the library sends
 * it when formatted is true, else compact. NO_DATA for a payload without a
 * tree. */
ORVANE_API int orvane_payload_to_string(orvane_payload_h payload, bool formatted, char **text);
/* *copy is a new owning payload holding a deep copy of payload's tree (of a
 * view: of its item alone): release it with orvane_payload_destroy. A payload
 * without a tree gives a copy without a tree. */
ORVANE_API int orvane_payload_clone(orvane_payload_h payload, orvane_payload_h *copy);

#ifdef __cplusplus
}
#endif

#endif /* ORVANE_RESOURCE_H */
