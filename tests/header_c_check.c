/* The public headers are plain C: this file only has to compile and link. */
#include <orvane_resource.h>
#include <orvane_resource_proxy.h>

#include <stdio.h>

int main(void)
{
	orvane_payload_h payload = NULL;
	if (orvane_payload_create(&payload) != ORVANE_RESOURCE_ERROR_NONE)
		return 1;
	int rc = orvane_payload_set_int(payload, "answer", 42);
	orvane_payload_destroy(payload);
	rpc_port_proxy_ov_resource_connection_cbs cbs = { NULL, NULL, NULL };
	(void)cbs;
	printf("ok\n");
	return rc == ORVANE_RESOURCE_ERROR_NONE ? 0 : 1;
}
