/*
 * A misbehaving client of the thing service, for the tests of what the
 * simulator shows: every text it sends holds bytes that are not UTF-8.
 *
 *   raw_text_client [COUNT [INTERVAL_MS]]
 *
 * Runs under the program name "raw-\xff\xfe" (its argv[0] and its thread
 * name both), registers a request callback and prints "ready", then sends
 * COUNT notifications (default 1), one every INTERVAL_MS (default 100),
 * printing "notified I" after each: URI "/raw/\xff\xfe", payload
 * {"text":"bad \xff\xfe","\xff key":"v","list":["\xfe",1],"n":I}. Then one
 * push message with the same URI and payload, printing "pushed". Every
 * request is answered with result true, the request's URI and a payload
 * {"text":"answer \xff\xfe","n":I}, printing "answered REQ_ID". Stops on
 * SIGTERM or when the connection ends.
 */
#include <glib.h>
#include <orvane_resource.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>

#include "client_loop.h"

#define RAW_NAME "raw-\xff\xfe"
#define RAW_URI "/raw/\xff\xfe"

static int count = 1;
static guint interval_ms = 100;
static int sent;

static orvane_payload_h raw_payload(const char *text, int n)
{
	orvane_payload_h p = NULL;
	if (orvane_payload_create(&p) != ORVANE_RESOURCE_ERROR_NONE)
		return NULL;
	orvane_payload_set_string(p, "text", text);
	orvane_payload_set_string(p, "\xff key", "v");
	const char *list[] = { "\xfe", "fine" };
	orvane_payload_set_string_array(p, "list", list, 2);
	orvane_payload_set_int(p, "n", n);
	return p;
}

static void push_once(orvane_resource_h handle)
{
	orvane_push_msg_h msg = NULL;
	orvane_payload_h p = raw_payload("push \xff\xfe", sent);
	if (orvane_push_msg_create(&msg) == ORVANE_RESOURCE_ERROR_NONE) {
		orvane_push_msg_set_uri(msg, RAW_URI);
		orvane_push_msg_set_code(msg, "code \xff");
		orvane_push_msg_set_payload(msg, p);
		if (orvane_send_push_msg(handle, msg) == ORVANE_RESOURCE_ERROR_NONE)
			printf("pushed\n");
		orvane_push_msg_destroy(msg);
	}
	orvane_payload_destroy(p);
}

static gboolean notify_next(gpointer handle)
{
	orvane_payload_h p = raw_payload("bad \xff\xfe", sent + 1);
	int rc = orvane_resource_notify(handle, RAW_URI, p);
	orvane_payload_destroy(p);
	if (rc == ORVANE_RESOURCE_ERROR_NONE)
		printf("notified %d\n", ++sent);
	else
		printf("notify failed %d\n", rc);
	if (sent < count && rc == ORVANE_RESOURCE_ERROR_NONE)
		return G_SOURCE_CONTINUE;
	push_once(handle);
	return G_SOURCE_REMOVE;
}

static void on_request(orvane_resource_h handle, int req_id, const char *uri, int req_type,
		       orvane_payload_h payload, void *user_data)
{
	(void)req_type;
	(void)payload;
	(void)user_data;
	orvane_payload_h answer = raw_payload("answer \xff\xfe", req_id);
	orvane_resource_send_response(handle, req_id, uri, answer, true);
	orvane_payload_destroy(answer);
	printf("answered %d\n", req_id);
}

static void on_status(orvane_resource_h handle, int status, void *loop)
{
	if (status == ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED &&
	    orvane_resource_set_request_cb(handle, on_request, NULL) == ORVANE_RESOURCE_ERROR_NONE) {
		printf("ready\n");
		if (count > 0)
			g_timeout_add(interval_ms, notify_next, handle);
		return;
	}
	printf("status %d\n", status);
	g_main_loop_quit(loop);
}

/* The name the service reads from /proc: argv[0] rewritten in place (it is
 * longer than the new name: the path of the program), and the thread's name. */
static void take_raw_name(char *argv0)
{
	if (strlen(argv0) >= sizeof(RAW_NAME) - 1)
		memcpy(argv0, RAW_NAME, sizeof(RAW_NAME));
	prctl(PR_SET_NAME, RAW_NAME, 0, 0, 0);
}

int main(int argc, char **argv)
{
	if (argc > 3 || (argc > 1 && atoi(argv[1]) < 0)) {
		fprintf(stderr, "usage: raw_text_client [COUNT [INTERVAL_MS]]\n");
		return 2;
	}
	if (argc > 1)
		count = atoi(argv[1]);
	if (argc > 2)
		interval_ms = (guint)strtoul(argv[2], NULL, 10);
	take_raw_name(argv[0]);
	return run_client(on_status);
}
