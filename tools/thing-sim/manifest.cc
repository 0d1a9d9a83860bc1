#include "manifest.hh"

#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace thingsim {
namespace {

constexpr char kMarker[] = "<!-- written by orvane-thing-sim, process ";
constexpr char kRemedy[] = "; give --packages-dir (or set PACKAGE_INFO_DIR to) a folder you may write";

// The manifest as a simulator writes it; its marker names the writer, so
// that a later simulator can tell the file of one that died from a package's.
std::string manifest_text(const std::string& app_id) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") + kMarker + std::to_string(getpid()) +
         "; removed when it stops -->\n<manifest package=\"" + app_id +
         "\" type=\"service\" version=\"0.1.0\"/>\n";
}

// The process that wrote the manifest at path when a simulator did, else 0.
pid_t writer_of(const std::string& path) {
  gchar* text = nullptr;
  if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) return 0;
  const char* at = std::strstr(text, kMarker);
  const long pid = at ? std::strtol(at + sizeof kMarker - 1, nullptr, 10) : 0;
  g_free(text);
  return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool running(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

bool Manifest::install(const std::string& dir_arg, const std::string& app_id, std::string* error) {
  std::string dir = dir_arg;
  if (dir.empty()) {
    const char* env = std::getenv("PACKAGE_INFO_DIR");
    dir = env && *env ? env : "/usr/share/packages";
  }
  const std::string path = dir + "/" + app_id + ".xml";
  if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    // A package's own, or a running simulator's: left as it is.
    const pid_t writer = writer_of(path);
    if (writer == 0 || (writer != getpid() && running(writer))) {
      path_ = path;
      return true;
    }
    note_ = "replaced " + path + ", left by a simulator that stopped without removing it (process " +
            std::to_string(writer) + ")";
  }
  if (g_mkdir_with_parents(dir.c_str(), 0755) != 0) {
    *error = "cannot create " + dir + ": " + std::strerror(errno) + kRemedy;
    return false;
  }
  GError* err = nullptr;
  if (!g_file_set_contents(path.c_str(), manifest_text(app_id).c_str(), -1, &err)) {
    *error = "cannot write " + path + ": " + (err ? err->message : "failed") + kRemedy;
    g_clear_error(&err);
    note_.clear();
    return false;
  }
  path_ = path;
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
