/* The real <glib.h>, then g_free also as a function-like macro, as GLib 2.78
 * and later define it where a sized free is available: a header that
 * declares g_free itself without parentheses stops compiling after this. */
#ifndef ORVANE_TEST_GLIB_FREE_MACRO_H
#define ORVANE_TEST_GLIB_FREE_MACRO_H

#include <glib.h>

#undef g_free
#define g_free(mem) \
  (__builtin_object_size((mem), 0) != (size_t)-1 ? (g_free)(mem) : (g_free)(mem))

#endif
