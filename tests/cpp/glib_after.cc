// The binding included after <glib.h> of a GLib whose g_free is a macro too,
// with every part used, under strict warnings (see CMakeLists.txt).
#include "glib_free_macro.h"

#include <orvane/resource.hpp>

namespace {

[[maybe_unused]] std::size_t use_bytes_and_router() {
  auto payload = orvane::Payload::create();
  if (!payload) return 0;
  auto bytes = payload->get_bytes("b");  // the one the binding frees with g_free
  gchar* text = g_strdup("x");
  g_free(text);  // the application's own use of the macro still works
  orvane::Router router;
  router.add("/a").on_get([](orvane::Request& r) { (void)r.reject("no"); });
  return bytes ? bytes->size() : 0;
}

}  // namespace
