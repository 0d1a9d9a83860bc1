// The package manifest that makes the thing service count as installed for
// the package manager: <packages dir>/<app id>.xml, written at start and
// removed at exit when the simulator wrote it; one that a simulator killed
// before it could remove it is taken over at the next start.
#ifndef THING_SIM_MANIFEST_HH
#define THING_SIM_MANIFEST_HH

#include <string>

namespace thingsim {

class Manifest {
 public:
  Manifest() = default;
  ~Manifest() { remove(); }
  Manifest(const Manifest&) = delete;
  Manifest& operator=(const Manifest&) = delete;

  // dir empty: $PACKAGE_INFO_DIR, else /usr/share/packages. False with a
  // message when the file cannot be written. A manifest that is already
  // there is left as it is and kept at exit, unless a simulator that is no
  // longer running wrote it: that one is written anew, and note() says so.
  bool install(const std::string& dir, const std::string& app_id, std::string* error);
  void remove();
  // The manifest in place ("" when none could be written).
  const std::string& path() const { return path_; }
  const std::string& note() const { return note_; }

 private:
  std::string path_;
  std::string note_;
  bool owned_ = false;
};

}  // namespace thingsim

#endif
