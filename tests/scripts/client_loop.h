/*
 * The main loop the scripted tests' clients share: connects with on_status
 * (its user data is the loop, to quit), runs until the loop is quit or
 * SIGTERM comes, then deinitializes. Returns the process's exit code: 0
 * once connecting could start, else 1. Lines go out one at a time, also
 * into a pipe.
 */
#ifndef TEST_CLIENT_LOOP_H
#define TEST_CLIENT_LOOP_H

#include <orvane_resource.h>

int run_client(orvane_resource_connection_status_cb on_status);

#endif
