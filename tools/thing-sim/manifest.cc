/*
 * Makes sure a manifest file exists for the app id and remembers in owned_ whether this object
 * wrote it, so that remove() deletes nothing else.
 */
#include "manifest.hh"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace thingsim {

bool Manifest::install(const std::string& dir_arg, const std::string& app_id, std::string* error) {
  std::string dir = dir_arg;
  if (dir.empty()) {
    const char* env = std::getenv("PACKAGE_INFO_DIR");
    // A variable that is set but empty counts as unset.
    dir = env && *env ? env : "/usr/share/packages";
  }
  path_ = dir + "/" + app_id + ".xml";
  // owned_ stays false here, which is what keeps an existing manifest from being deleted at exit.
  if (g_file_test(path_.c_str(), G_FILE_TEST_EXISTS)) return true;
  if (g_mkdir_with_parents(dir.c_str(), 0755) != 0) {
    *error = "cannot create " + dir + ": " + std::strerror(errno);
    return false;
  }
  const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest package=\"" +
                           app_id + "\" type=\"service\" version=\"0.1.0\"/>\n";
  GError* err = nullptr;
  if (!g_file_set_contents(path_.c_str(), text.c_str(), -1, &err)) {
    *error = err ? err->message : "cannot write " + path_;
    g_clear_error(&err);
    return false;
  }
  owned_ = true;
  return true;
}

void Manifest::remove() {
  if (owned_) g_unlink(path_.c_str());
  // Clearing the flag makes a second call harmless, such as the destructor's after an explicit
  // remove().
  owned_ = false;
}

}  // namespace thingsim
