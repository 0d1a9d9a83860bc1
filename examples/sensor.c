/*
 * An environment sensor on the cloud: several resources, one collection and
 * readings that change on a timer.
 *
 * Resources:
 *   /sensor/1              the collection: {"name": "sensor 1", "links": {...}}
 *                          with one link per resource below
 *   /sensor/1/temperature  {"temperature": degrees Celsius, "unit": "C"}   read only
 *   /sensor/1/humidity     {"humidity": percent}                          read only
 *   /sensor/1/period       {"period_ms": 100..3600000}                    read and write
 *
 * It says when the cloud registration status changes.
 *
 * Every period (PERIOD_MS, the first argument; default 2000) it takes new
 * readings and notifies each resource whose value changed. A write of the
 * period restarts the timer with the new one. The readings are made up: the
 * temperature walks between 18 and 26 degrees in half-degree steps, the
 * humidity between 40 and 60 percent, one step every other reading.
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

#define COLLECTION_URI "/sensor/1"
#define TEMPERATURE_URI "/sensor/1/temperature"
#define HUMIDITY_URI "/sensor/1/humidity"
#define PERIOD_URI "/sensor/1/period"
#define PERIOD_MIN_MS 100
#define PERIOD_MAX_MS 3600000

enum { REQUEST_GET = 0, REQUEST_PUT = 1, REQUEST_POST = 2 };

struct sensor {
	GMainLoop *loop;
	orvane_resource_h handle;
	guint timer;
	int period_ms;
	double temperature;
	double temperature_step;
	int humidity;
	double humidity_step;
	unsigned readings;
	int exit_code;
};

static const char *const resource_uris[] = {TEMPERATURE_URI, HUMIDITY_URI, PERIOD_URI};

/* The state of one resource (not the collection) as a new payload, or NULL. */
static orvane_payload_h resource_state(const struct sensor *s, const char *uri)
{
	orvane_payload_h p = NULL;
	if (orvane_payload_create(&p) != ORVANE_RESOURCE_ERROR_NONE)
		return NULL;
	if (strcmp(uri, TEMPERATURE_URI) == 0) {
		orvane_payload_set_double(p, "temperature", s->temperature);
		orvane_payload_set_string(p, "unit", "C");
	} else if (strcmp(uri, HUMIDITY_URI) == 0) {
		orvane_payload_set_int(p, "humidity", s->humidity);
	} else if (strcmp(uri, PERIOD_URI) == 0) {
		orvane_payload_set_int(p, "period_ms", s->period_ms);
	} else {
		orvane_payload_destroy(p);
		return NULL;
	}
	return p;
}

/* The collection: its name and a link to each resource, carrying its state. */
static orvane_payload_h collection_state(const struct sensor *s)
{
	orvane_payload_h p = NULL;
	if (orvane_payload_create(&p) != ORVANE_RESOURCE_ERROR_NONE)
		return NULL;
	orvane_payload_set_string(p, "name", "sensor 1");
	for (size_t i = 0; i < G_N_ELEMENTS(resource_uris); i++) {
		orvane_payload_h link = resource_state(s, resource_uris[i]);
		if (!link)
			continue;
		/* The link's tree moves into the collection; the handle becomes a view. */
		if (orvane_payload_add_collection_object(p, resource_uris[i], link) == ORVANE_RESOURCE_ERROR_NONE)
			orvane_payload_release_object(link);
		else
			orvane_payload_destroy(link);
	}
	return p;
}

static orvane_payload_h state_of(const struct sensor *s, const char *uri)
{
	return strcmp(uri, COLLECTION_URI) == 0 ? collection_state(s) : resource_state(s, uri);
}

static void notify(struct sensor *s, const char *uri)
{
	orvane_payload_h state = resource_state(s, uri);
	if (!state)
		return;
	int rc = orvane_resource_notify(s->handle, uri, state);
	printf("sensor: %s changed, notified: %s\n", uri,
	       rc == ORVANE_RESOURCE_ERROR_NONE ? "sent" : orvane_resource_error_to_string(rc));
	orvane_payload_destroy(state);
}

/* One step of a made-up reading that turns back at its bounds. */
static double walk(double value, double *step, double low, double high)
{
	if (value + *step > high || value + *step < low)
		*step = -*step;
	return value + *step;
}

static gboolean on_tick(gpointer user_data)
{
	struct sensor *s = user_data;
	s->readings++;
	s->temperature = walk(s->temperature, &s->temperature_step, 18.0, 26.0);
	notify(s, TEMPERATURE_URI);
	if (s->readings % 2 == 0) {
		s->humidity = (int)walk(s->humidity, &s->humidity_step, 40, 60);
		notify(s, HUMIDITY_URI);
	}
	return G_SOURCE_CONTINUE;
}

static void start_timer(struct sensor *s)
{
	if (s->timer)
		g_source_remove(s->timer);
	s->timer = g_timeout_add(s->period_ms, on_tick, s);
}

/* A write of the period; false when the body holds no valid one. */
static bool write_period(struct sensor *s, orvane_payload_h body)
{
	int period = 0;
	if (!body || orvane_payload_get_int(body, "period_ms", &period) != ORVANE_RESOURCE_ERROR_NONE ||
	    period < PERIOD_MIN_MS || period > PERIOD_MAX_MS)
		return false;
	if (period != s->period_ms) {
		s->period_ms = period;
		start_timer(s);
		notify(s, PERIOD_URI);
	}
	return true;
}

/* A request from the cloud. The payload is the library's: read it, do not keep it. */
static void on_request(orvane_resource_h handle, int req_id, const char *uri, int req_type,
		       orvane_payload_h payload, void *user_data)
{
	struct sensor *s = user_data;
	bool ok = false;
	orvane_payload_h answer = state_of(s, uri);
	if (req_type == REQUEST_GET)
		ok = answer != NULL;
	else if ((req_type == REQUEST_PUT || req_type == REQUEST_POST) && strcmp(uri, PERIOD_URI) == 0)
		ok = write_period(s, payload);
	if (ok && req_type != REQUEST_GET) { /* answer with the state after the write */
		orvane_payload_destroy(answer);
		answer = state_of(s, uri);
	}
	if (!answer && orvane_payload_create(&answer) != ORVANE_RESOURCE_ERROR_NONE)
		answer = NULL;
	int rc = answer ? orvane_resource_send_response(handle, req_id, uri, answer, ok)
			: ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY;
	printf("sensor: request %d (type %d) %s -> %s (answer: %s)\n", req_id, req_type, uri,
	       ok ? "done" : "refused", rc == ORVANE_RESOURCE_ERROR_NONE ? "sent" : orvane_resource_error_to_string(rc));
	if (answer)
		orvane_payload_destroy(answer);
}

/* Called only when the registration status changes. */
static void on_registration(orvane_resource_h handle, bool registered, void *user_data)
{
	(void)handle;
	(void)user_data;
	printf("sensor: %s\n", registered ? "registered with the cloud" : "no longer registered with the cloud");
}

static void quit(struct sensor *s, int exit_code)
{
	s->exit_code = exit_code;
	g_main_loop_quit(s->loop);
}

static void on_connection(orvane_resource_h handle, int status, void *user_data)
{
	struct sensor *s = user_data;
	if (status != ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED) {
		printf("sensor: %s\n", status == ORVANE_RESOURCE_CONNECTION_STATUS_REJECTED
					       ? "the thing service refused the connection"
					       : "lost the connection to the thing service");
		quit(s, 1);
		return;
	}
	int rc = orvane_resource_set_request_cb(handle, on_request, s);
	if (rc == ORVANE_RESOURCE_ERROR_NONE)
		rc = orvane_resource_set_cloud_registration_status_cb(handle, on_registration, s);
	if (rc != ORVANE_RESOURCE_ERROR_NONE) {
		printf("sensor: cannot register with the thing service: %s\n", orvane_resource_error_to_string(rc));
		quit(s, 1);
		return;
	}
	printf("sensor: ready, a reading every %d ms\n", s->period_ms);
	start_timer(s);
}

static gboolean on_stop_signal(gpointer user_data)
{
	printf("sensor: stopping\n");
	quit(user_data, 0);
	return G_SOURCE_CONTINUE;
}

int main(int argc, char **argv)
{
	struct sensor s = {.period_ms = 2000, .temperature = 21.5, .temperature_step = 0.5,
			   .humidity = 50, .humidity_step = 1};
	setvbuf(stdout, NULL, _IOLBF, 0); /* one line at a time, also into a pipe */
	if (argc > 1)
		s.period_ms = atoi(argv[1]);
	if (argc > 2 || s.period_ms < PERIOD_MIN_MS || s.period_ms > PERIOD_MAX_MS) {
		fprintf(stderr, "usage: %s [PERIOD_MS]  (%d to %d; default 2000)\n", argv[0], PERIOD_MIN_MS,
			PERIOD_MAX_MS);
		return 2;
	}
	s.loop = g_main_loop_new(NULL, FALSE);
	guint sigint = g_unix_signal_add(SIGINT, on_stop_signal, &s);
	guint sigterm = g_unix_signal_add(SIGTERM, on_stop_signal, &s);

	int rc = orvane_resource_initialize(&s.handle, on_connection, &s);
	if (rc != ORVANE_RESOURCE_ERROR_NONE) {
		fprintf(stderr, "sensor: cannot connect to the thing service: %s\n", orvane_resource_error_to_string(rc));
		s.exit_code = 1;
	} else {
		g_main_loop_run(s.loop);
		if (s.timer)
			g_source_remove(s.timer);
		orvane_resource_deinitialize(s.handle);
	}
	g_source_remove(sigint);
	g_source_remove(sigterm);
	g_main_loop_unref(s.loop);
	return s.exit_code;
}
