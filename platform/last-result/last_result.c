/* Last-result stand-in: one value per thread. */
#include "last_result.h"

static __thread int last_result;

void set_last_result(int result)
{
	last_result = result;
}

int get_last_result(void)
{
	return last_result;
}
