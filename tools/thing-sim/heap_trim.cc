/*
 * A low-priority timer trims the heap a second after the first request; requests made while it is
 * pending add nothing.
 */
#include "heap_trim.hh"

#include <glib.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace thingsim {
namespace {

guint trim_source = 0;

gboolean on_trim(gpointer) {
  trim_source = 0;
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  return G_SOURCE_REMOVE;
}

}  // namespace

void trim_heap_soon() {
  if (!trim_source) trim_source = g_timeout_add_full(G_PRIORITY_LOW, 1000, on_trim, nullptr, nullptr);
}

}  // namespace thingsim
