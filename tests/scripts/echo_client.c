/*
 * A client of the thing service for the scripted tests: for each request it
 * prints, in hex, the URI, the text of the body's member "s" and every URI
 * the service knows, then answers with the request's own payload. Hex keeps
 * every byte visible to a shell, control characters and all.
 */
#include <glib.h>
#include <orvane_resource.h>

#include "client_loop.h"
#include <stdio.h>
#include <stdlib.h>

static void print_hex(const char *label, const char *text)
{
	printf("%s ", label);
	for (const unsigned char *p = (const unsigned char *)text; text && *p; p++)
		printf("%02x", *p);
	printf("\n");
}

static void print_uris(orvane_resource_h handle)
{
	int count = 0;
	char **uris = NULL;
	if (orvane_resource_get_uris(handle, &count, &uris) != ORVANE_RESOURCE_ERROR_NONE) {
		printf("uris failed\n");
		return;
	}
	for (int i = 0; i < count; i++) {
		print_hex("known", uris[i]);
		free(uris[i]);
	}
	free(uris);
}

static void on_request(orvane_resource_h handle, int req_id, const char *uri, int req_type,
		       orvane_payload_h payload, void *user_data)
{
	(void)req_type;
	(void)user_data;
	char *s = NULL;
	print_hex("uri", uri);
	if (orvane_payload_get_string(payload, "s", &s) == ORVANE_RESOURCE_ERROR_NONE)
		print_hex("s", s);
	free(s);
	print_uris(handle);
	orvane_resource_send_response(handle, req_id, uri, payload, true);
	printf("done\n");
}

static void on_status(orvane_resource_h handle, int status, void *loop)
{
	if (status == ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED &&
	    orvane_resource_set_request_cb(handle, on_request, NULL) == ORVANE_RESOURCE_ERROR_NONE) {
		printf("ready\n");
		return;
	}
	printf("status %d\n", status);
	g_main_loop_quit(loop);
}

int main(void)
{
	return run_client(on_status);
}
