// Whether a runtime directory's whole path is safe: walked from / one
// component at a time, each opened without following links and checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "address.hh"
#include "rpc-port-service.hh"
#include "unique_fd.hh"

#ifndef O_PATH
#define O_PATH O_RDONLY  // without it a directory we may only search cannot be checked
#endif

namespace rpcport::detail {
namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

bool others_may_write(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Root and the checking process's own user are trusted everywhere; the other
// owner only where nobody else could have put its folder.
bool trusted_owner(uid_t uid, const PathOwners& owners, bool below_shared_folder) {
  return uid == 0 || uid == owners.self || (!below_shared_folder && uid == owners.other);
}

std::string uid_text(uid_t uid) { return "uid " + std::to_string(static_cast<unsigned>(uid)); }

struct Level {
  UniqueFd fd;
  struct stat st;
  std::string path;
};

class Walk {
 public:
  Walk(const PathOwners& owners, struct stat* last) : owners_(owners), last_(last) {}

  std::string run(const std::string& dir) {
    if (dir.empty()) return "the path is empty";
    std::string start = dir;
    if (start[0] != '/') {
      char cwd[4096];
      if (::getcwd(cwd, sizeof cwd) == nullptr) return "the working directory is unknown";
      start = std::string(cwd) + "/" + dir;
    }
    std::string why = enter_root();
    push_components(start);
    while (why.empty() && !todo_.empty()) {
      std::string name = std::move(todo_.back());
      todo_.pop_back();
      why = step(name);
    }
    if (why.empty() && !have_last_) *last_ = levels_.back().st;  // "/", or a path ending in "." or ".."
    return why;
  }

 private:
  std::string enter_root() {
    levels_.clear();
    Level root{UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), {}, ""};
    if (!root.fd.valid() || ::fstat(root.fd.get(), &root.st) != 0) return "/ cannot be read";
    levels_.push_back(std::move(root));
    return dir_fault(levels_.back(), "/");
  }

  // The components of path go first in line, in their order.
  void push_components(const std::string& path) {
    std::vector<std::string> parts;
    std::string::size_type at = 0;
    while (at <= path.size()) {
      std::string::size_type slash = path.find('/', at);
      if (slash == std::string::npos) slash = path.size();
      if (slash > at) parts.push_back(path.substr(at, slash - at));
      at = slash + 1;
    }
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo_.push_back(*it);
  }

  std::string step(const std::string& name) {
    if (name == ".") return "";
    if (name == "..") {
      if (levels_.size() > 1) levels_.pop_back();
      return "";
    }
    const Level& holder = levels_.back();
    std::string path = holder.path + "/" + name;
    struct stat st;
    if (::fstatat(holder.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return path + " cannot be read: " + std::strerror(errno);
    std::string why = placement_fault(holder, st, path);
    if (!why.empty()) return why;
    bool last = todo_.empty();
    if (last) {
      // The directory itself: its owner and mode are for the caller to judge.
      *last_ = st;
      have_last_ = true;
      return "";
    }
    if (S_ISLNK(st.st_mode)) return follow(holder, name, path);
    if (!S_ISDIR(st.st_mode)) return path + " is not a directory";
    return enter(holder, name, path, st);
  }

  // Whoever may write to the folder holding an entry can swap the entry; in a
  // shared (sticky) folder only the entry's owner can, so that owner must be
  // trusted everywhere.
  std::string placement_fault(const Level& holder, const struct stat& st, const std::string& path) {
    if (!others_may_write(holder.st)) return "";
    if ((holder.st.st_mode & S_ISVTX) != 0 && trusted_owner(st.st_uid, owners_, true)) return "";
    return path + " belongs to " + uid_text(st.st_uid) + " in " + shown(holder.path) +
           ", where others may write";
  }

  std::string dir_fault(const Level& level, const std::string& path) {
    if (!trusted_owner(level.st.st_uid, owners_, false))
      return path + " is owned by " + uid_text(level.st.st_uid);
    if (others_may_write(level.st) && (level.st.st_mode & S_ISVTX) == 0)
      return "group or others may write to " + path;
    return "";
  }

  // A link counts as the directory it names: its holder was found safe, so
  // only a trusted user could have put it there.
  std::string follow(const Level& holder, const std::string& name, const std::string& path) {
    if (++links_ > kMaxLinks) return path + ": too many links";
    char target[4096];
    ssize_t n = ::readlinkat(holder.fd.get(), name.c_str(), target, sizeof target - 1);
    if (n <= 0) return path + " cannot be read: " + std::strerror(n < 0 ? errno : ENOENT);
    target[n] = '\0';
    if (target[0] == '/') {
      std::string why = enter_root();
      if (!why.empty()) return why;
    }
    push_components(target);
    return "";
  }

  std::string enter(const Level& holder, const std::string& name, const std::string& path,
                    const struct stat& seen) {
    Level next{UniqueFd(::openat(holder.fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
               {}, path};
    if (!next.fd.valid() || ::fstat(next.fd.get(), &next.st) != 0)
      return path + " cannot be opened: " + std::strerror(errno);
    if (next.st.st_dev != seen.st_dev || next.st.st_ino != seen.st_ino) return path + " changed while checked";
    std::string why = dir_fault(next, path);
    if (why.empty()) levels_.push_back(std::move(next));
    return why;
  }

  static std::string shown(const std::string& path) { return path.empty() ? "/" : path; }

  const PathOwners owners_;
  struct stat* last_;
  std::vector<Level> levels_;      // the directories entered, from / down
  std::vector<std::string> todo_;  // components still to walk, the next one last
  int links_ = 0;
  bool have_last_ = false;
};

}  // namespace

std::string path_fault(const std::string& dir, const PathOwners& owners, struct stat* last) {
  return Walk(owners, last).run(dir);
}

}  // namespace rpcport::detail
