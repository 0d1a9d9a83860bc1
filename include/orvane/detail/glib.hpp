// orvane-resource for C++: the few GLib functions the binding calls, declared
// here with GLib's own types spelled out, so that including the binding
// needs neither GLib's headers nor their compiler flags. The names are in
// parentheses: a newer <glib.h> may define any of them as a function-like
// macro too (g_free is one from GLib 2.78 on), and a parenthesized name is
// never expanded. These declarations match GLib 2's, before or after <glib.h>.
#ifndef ORVANE_DETAIL_GLIB_HPP
#define ORVANE_DETAIL_GLIB_HPP

extern "C" {
// guint g_timeout_add(guint, GSourceFunc, gpointer): on the default main context.
unsigned int(g_timeout_add)(unsigned int interval, int (*function)(void* data), void* data);
// gboolean g_source_remove(guint)
int(g_source_remove)(unsigned int tag);
// void g_free(gpointer)
void(g_free)(void* mem);
}

#endif  // ORVANE_DETAIL_GLIB_HPP
