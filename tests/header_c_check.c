/* The public headers are plain C: this file only has to compile and link. */
#include <orvane_resource.h>
#include <orvane_resource_proxy.h>

#include <stdio.h>
#include <string.h>

#if !defined(ORVANE_RESOURCE_VERSION_MAJOR) || !defined(ORVANE_RESOURCE_VERSION_MINOR) || \
	!defined(ORVANE_RESOURCE_VERSION_PATCH)
#error "orvane_resource.h brings the version macros"
#endif

int main(int argc, char **argv)
{
	/* With --version: the version of the library it was loaded with. */
	if (argc > 1 && strcmp(argv[1], "--version") == 0) {
		puts(orvane_resource_version());
		return 0;
	}
	orvane_payload_h payload = NULL;
	if (orvane_payload_create(&payload) != ORVANE_RESOURCE_ERROR_NONE)
		return 1;
	int rc = orvane_payload_set_int(payload, "answer", 42);
	orvane_payload_destroy(payload);
	rpc_port_proxy_ov_resource_connection_cbs cbs = { NULL, NULL, NULL };
	(void)cbs;
	printf("ok %d.%d.%d: %s\n", ORVANE_RESOURCE_VERSION_MAJOR, ORVANE_RESOURCE_VERSION_MINOR,
	       ORVANE_RESOURCE_VERSION_PATCH, orvane_resource_error_to_string(rc));
	return rc == ORVANE_RESOURCE_ERROR_NONE ? 0 : 1;
}
