/* Last-result stand-in: one value per thread. */
#include "last_result.h"

/* Set by every call of the library: read beside the thread pointer (the
 * initial-exec model) rather than through a call. */
static __thread int last_result __attribute__((tls_model("initial-exec")));

void set_last_result(int result)
{
	last_result = result;
}

int get_last_result(void)
{
	return last_result;
}
