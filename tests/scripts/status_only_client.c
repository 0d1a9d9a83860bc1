/*
 * A client of the thing service for the scripted tests that registers a
 * registration-status callback and no request callback, so that a request
 * addressed to it has no callback to reach. Stops on SIGTERM.
 */
#include <glib-unix.h>
#include <glib.h>
#include <orvane_resource.h>
#include <signal.h>
#include <stdio.h>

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

static gboolean on_stop(gpointer loop)
{
	g_main_loop_quit(loop);
	return G_SOURCE_CONTINUE;
}

int main(void)
{
	setvbuf(stdout, NULL, _IOLBF, 0);
	GMainLoop *loop = g_main_loop_new(NULL, FALSE);
	guint sigterm = g_unix_signal_add(SIGTERM, on_stop, loop);
	orvane_resource_h handle = NULL;
	int rc = orvane_resource_initialize(&handle, on_connection, loop);
	if (rc == ORVANE_RESOURCE_ERROR_NONE) {
		g_main_loop_run(loop);
		orvane_resource_deinitialize(handle);
	}
	g_source_remove(sigterm);
	g_main_loop_unref(loop);
	return rc == ORVANE_RESOURCE_ERROR_NONE ? 0 : 1;
}
