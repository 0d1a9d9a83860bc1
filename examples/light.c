/*
 * A dimmable light on the cloud: the smallest complete orvane-resource
 * application.
 *
 * It serves two resources:
 *   /light/1/switch      {"on": true|false}
 *   /light/1/brightness  {"brightness": 0..100}
 *
 * Reads (request type 0) are answered with the current state; writes (1 and
 * 2) are applied and answered with the new state, and every change is also
 * notified. Turning the light on or off sends a notification message, and
 * raising the brightness to 90 or more sends a push message. It follows the
 * cloud registration status and lists the service's resource URIs whenever
 * the device becomes registered.
 *
 * Run it against the thing service (or orvane-thing-sim serve); stop it with
 * Ctrl-C. It exits 1 when it cannot connect or loses the connection.
 */
#include <glib-unix.h>
#include <glib.h>
#include <orvane_resource.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define SWITCH_URI "/light/1/switch"
#define BRIGHTNESS_URI "/light/1/brightness"
#define BRIGHTNESS_ALERT 90 /* crossing it upwards sends a push message */

/* The request types as this application and its thing service agree on them. */
enum { REQUEST_GET = 0, REQUEST_PUT = 1, REQUEST_POST = 2, REQUEST_DELETE = 3 };

struct light {
	GMainLoop *loop;
	orvane_resource_h handle;
	bool on;
	int brightness;
	int exit_code;
};

static const char *error_text(int rc)
{
	switch (rc) {
	case ORVANE_RESOURCE_ERROR_NONE: return "no error";
	case ORVANE_RESOURCE_ERROR_INVALID_PARAMETER: return "invalid parameter";
	case ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY: return "out of memory";
	case ORVANE_RESOURCE_ERROR_PERMISSION_DENIED: return "permission denied";
	case ORVANE_RESOURCE_ERROR_NO_DATA: return "no such attribute";
	case ORVANE_RESOURCE_ERROR_SERVICE_UNAVAILABLE: return "the thing service is not running";
	case ORVANE_RESOURCE_ERROR_NOT_SUPPORTED: return "the thing service is not installed";
	default: return "operation failed";
	}
}

/* What became of something sent to the service, in words. */
static const char *outcome(int rc)
{
	return rc == ORVANE_RESOURCE_ERROR_NONE ? "sent" : error_text(rc);
}

/* The state of the resource at uri as a new payload, or NULL for an unknown uri. */
static orvane_payload_h state_of(const struct light *light, const char *uri)
{
	orvane_payload_h payload = NULL;
	if (strcmp(uri, SWITCH_URI) != 0 && strcmp(uri, BRIGHTNESS_URI) != 0)
		return NULL;
	if (orvane_payload_create(&payload) != ORVANE_RESOURCE_ERROR_NONE)
		return NULL;
	if (strcmp(uri, SWITCH_URI) == 0)
		orvane_payload_set_bool(payload, "on", light->on);
	else
		orvane_payload_set_int(payload, "brightness", light->brightness);
	return payload;
}

static void describe(const struct light *light, const char *uri, char *out, size_t size)
{
	if (strcmp(uri, SWITCH_URI) == 0)
		snprintf(out, size, "the light is %s", light->on ? "on" : "off");
	else
		snprintf(out, size, "brightness %d", light->brightness);
}

/* Sends a push message when the brightness has just risen to the alert level. */
static void push_if_bright(struct light *light, int before)
{
	orvane_push_msg_h msg = NULL;
	orvane_payload_h state = state_of(light, BRIGHTNESS_URI);
	if (before >= BRIGHTNESS_ALERT || light->brightness < BRIGHTNESS_ALERT || !state)
		goto out;
	if (orvane_push_msg_create(&msg) != ORVANE_RESOURCE_ERROR_NONE)
		goto out;
	orvane_push_msg_set_uri(msg, BRIGHTNESS_URI);
	orvane_push_msg_set_type(msg, 1);
	orvane_push_msg_set_code(msg, "brightness_high");
	orvane_push_msg_set_payload(msg, state);
	int rc = orvane_send_push_msg(light->handle, msg);
	printf("light: brightness reached %d, push message: %s\n", light->brightness, outcome(rc));
	orvane_push_msg_destroy(msg);
out:
	if (state)
		orvane_payload_destroy(state);
}

/* Sends a notification message that the light went on or off. */
static void announce_switch(struct light *light)
{
	orvane_notification_msg_h msg = NULL;
	orvane_payload_h state = state_of(light, SWITCH_URI);
	if (state && orvane_notification_msg_create(&msg) == ORVANE_RESOURCE_ERROR_NONE) {
		orvane_notification_msg_set_uri(msg, SWITCH_URI);
		orvane_notification_msg_set_type(msg, 0);
		orvane_notification_msg_set_payload(msg, "switch", state);
		int rc = orvane_send_notification_msg(light->handle, msg);
		printf("light: notification message \"switched %s\": %s\n", light->on ? "on" : "off",
		       outcome(rc));
		orvane_notification_msg_destroy(msg);
	}
	if (state)
		orvane_payload_destroy(state);
}

/* Applies a write; false when the body does not hold a valid new value. */
static bool apply_write(struct light *light, const char *uri, orvane_payload_h body, bool *changed)
{
	bool on;
	int brightness;
	*changed = false;
	if (!body)
		return false;
	if (strcmp(uri, SWITCH_URI) == 0) {
		if (orvane_payload_get_bool(body, "on", &on) != ORVANE_RESOURCE_ERROR_NONE)
			return false;
		*changed = on != light->on;
		light->on = on;
		return true;
	}
	if (strcmp(uri, BRIGHTNESS_URI) == 0) {
		if (orvane_payload_get_int(body, "brightness", &brightness) != ORVANE_RESOURCE_ERROR_NONE ||
		    brightness < 0 || brightness > 100)
			return false;
		*changed = brightness != light->brightness;
		light->brightness = brightness;
		return true;
	}
	return false;
}

/* Tells the cloud about a change that happened outside a read. */
static void notify_change(struct light *light, const char *uri, int brightness_before)
{
	orvane_payload_h state = state_of(light, uri);
	if (!state)
		return;
	int rc = orvane_resource_notify(light->handle, uri, state);
	printf("light: change of %s notified: %s\n", uri, outcome(rc));
	orvane_payload_destroy(state);
	if (strcmp(uri, SWITCH_URI) == 0)
		announce_switch(light);
	else
		push_if_bright(light, brightness_before);
}

/* A request from the cloud. The payload is the library's: read it, do not keep it. */
static void on_request(orvane_resource_h handle, int req_id, const char *uri, int req_type,
		       orvane_payload_h payload, void *user_data)
{
	static const char *const kinds[] = {"read", "write (put)", "write (post)", "delete"};
	struct light *light = user_data;
	const int brightness_before = light->brightness;
	bool ok = false, changed = false;
	char what[64] = "unknown resource";

	if (req_type == REQUEST_GET)
		ok = strcmp(uri, SWITCH_URI) == 0 || strcmp(uri, BRIGHTNESS_URI) == 0;
	else if (req_type == REQUEST_PUT || req_type == REQUEST_POST)
		ok = apply_write(light, uri, payload, &changed);
	/* REQUEST_DELETE: a light's resources cannot be deleted. */

	/* Every answer carries the resource's state; an unknown uri gets an empty object. */
	orvane_payload_h answer = state_of(light, uri);
	if (answer)
		describe(light, uri, what, sizeof(what));
	else if (orvane_payload_create(&answer) != ORVANE_RESOURCE_ERROR_NONE)
		answer = NULL;
	int rc = answer ? orvane_resource_send_response(handle, req_id, uri, answer, ok)
			: ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
	const char *kind = req_type >= 0 && req_type <= 3 ? kinds[req_type] : "unknown request";
	printf("light: request %d: %s %s -> %s, %s (answer: %s)\n", req_id, kind, uri,
	       ok ? "done" : "refused", what, outcome(rc));
	if (answer)
		orvane_payload_destroy(answer);
	if (changed)
		notify_change(light, uri, brightness_before);
}

static void list_uris(struct light *light)
{
	int count = 0;
	char **uris = NULL;
	int rc = orvane_resource_get_uris(light->handle, &count, &uris);
	if (rc != ORVANE_RESOURCE_ERROR_NONE) {
		printf("light: cannot list the resource URIs: %s\n", error_text(rc));
		return;
	}
	printf("light: the service knows %d resource URI(s)\n", count);
	for (int i = 0; i < count; i++) {
		printf("light:   %s\n", uris[i]);
		free(uris[i]);
	}
	free(uris);
}

/* Called only when the registration status changes. */
static void on_registration(orvane_resource_h handle, bool registered, void *user_data)
{
	(void)handle;
	printf("light: %s\n", registered ? "registered with the cloud" : "no longer registered with the cloud");
	if (registered)
		list_uris(user_data);
}

static void quit(struct light *light, int exit_code)
{
	light->exit_code = exit_code;
	g_main_loop_quit(light->loop);
}

static void on_connection(orvane_resource_h handle, int status, void *user_data)
{
	struct light *light = user_data;
	int rc;
	switch (status) {
	case ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED:
		printf("light: connected to the thing service\n");
		rc = orvane_resource_set_request_cb(handle, on_request, light);
		if (rc == ORVANE_RESOURCE_ERROR_NONE)
			rc = orvane_resource_set_cloud_registration_status_cb(handle, on_registration, light);
		if (rc != ORVANE_RESOURCE_ERROR_NONE) {
			printf("light: cannot register with the thing service: %s\n", error_text(rc));
			quit(light, 1);
			return;
		}
		printf("light: ready: %s is %s, %s is %d\n", SWITCH_URI, light->on ? "on" : "off",
		       BRIGHTNESS_URI, light->brightness);
		break;
	case ORVANE_RESOURCE_CONNECTION_STATUS_REJECTED:
		printf("light: the thing service refused the connection\n");
		quit(light, 1);
		break;
	default:
		printf("light: lost the connection to the thing service\n");
		quit(light, 1);
		break;
	}
}

static gboolean on_stop_signal(gpointer user_data)
{
	printf("light: stopping\n");
	quit(user_data, 0);
	return G_SOURCE_CONTINUE;
}

int main(void)
{
	struct light light = {.on = false, .brightness = 50, .exit_code = 0};
	setvbuf(stdout, NULL, _IOLBF, 0); /* one line at a time, also into a pipe */

	light.loop = g_main_loop_new(NULL, FALSE);
	guint sigint = g_unix_signal_add(SIGINT, on_stop_signal, &light);
	guint sigterm = g_unix_signal_add(SIGTERM, on_stop_signal, &light);

	int rc = orvane_resource_initialize(&light.handle, on_connection, &light);
	if (rc != ORVANE_RESOURCE_ERROR_NONE) {
		fprintf(stderr, "light: cannot connect to the thing service: %s\n", error_text(rc));
		light.exit_code = 1;
	} else {
		printf("light: connecting to the thing service\n");
		g_main_loop_run(light.loop);
		orvane_resource_deinitialize(light.handle);
	}

	g_source_remove(sigint);
	g_source_remove(sigterm);
	g_main_loop_unref(light.loop);
	return light.exit_code;
}
