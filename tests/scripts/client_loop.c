/* The main loop of the scripted tests' clients. */
#include "client_loop.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <stdio.h>

/* Returning G_SOURCE_CONTINUE keeps the source attached after the quit, so the id that
   run_client() removes at the end is still valid. */
static gboolean on_stop(gpointer loop)
{
	g_main_loop_quit(loop);
	return G_SOURCE_CONTINUE;
}

int run_client(orvane_resource_connection_status_cb on_status)
{
	setvbuf(stdout, NULL, _IOLBF, 0);
	GMainLoop *loop = g_main_loop_new(NULL, FALSE);
	guint sigterm = g_unix_signal_add(SIGTERM, on_stop, loop);
	orvane_resource_h handle = NULL;
	int rc = orvane_resource_initialize(&handle, on_status, loop);
	/* After a failed initialize the loop never runs and no handle is released; the signal source
	   and loop are still freed below. */
	if (rc == ORVANE_RESOURCE_ERROR_NONE) {
		g_main_loop_run(loop);
		orvane_resource_deinitialize(handle);
	}
	g_source_remove(sigterm);
	g_main_loop_unref(loop);
	return rc == ORVANE_RESOURCE_ERROR_NONE ? 0 : 1;
}
