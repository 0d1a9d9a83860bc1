/*
 * A client of the thing service for the scripted tests that registers a
 * registration-status callback and no request callback, so that a request
 * addressed to it has no callback to reach. Stops on SIGTERM.
 */
#include <glib.h>
#include <orvane_resource.h>
#include <stdio.h>

#include "client_loop.h"

static void on_registration(orvane_resource_h handle, bool registered, void *user_data)
{
	(void)handle;
	(void)user_data;
	printf("registered: %s\n", registered ? "true" : "false");
}

static void on_connection(orvane_resource_h handle, int status, void *user_data)
{
	if (status != ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED) {
		g_main_loop_quit(user_data);
		return;
	}
	if (orvane_resource_set_cloud_registration_status_cb(handle, on_registration, NULL) != ORVANE_RESOURCE_ERROR_NONE)
		g_main_loop_quit(user_data);
	else
		printf("ready\n");
}

int main(void)
{
	return run_client(on_connection);
}
