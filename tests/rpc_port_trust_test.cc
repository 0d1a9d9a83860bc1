// Whose runtime directory the facility trusts: the whole path from / down is
// walked, on real folders, links and owners. Cases that need another user's
// folder chown it to an unused uid, which only root can; as anyone else they
// are skipped.
#include <dlog.h>
#include <fcntl.h>
#include <ftw.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

#include "log_capture.hh"
#include "rpc-port-service.hh"
#include "rpc_port_harness.hh"

namespace {

using orvane_test::LogCapture;

constexpr uid_t kStranger = 65534;   // the service's owner in the cases
constexpr uid_t kThirdUser = 65533;  // someone else again
constexpr uid_t kKeep = static_cast<uid_t>(-1);

// A folder tree of the test's own in the system's temp folder, which is
// itself a shared folder on most machines.
class Tree {
 public:
  Tree() {
    std::string tmpl = std::string(g_get_tmp_dir()) + "/orvane-trust-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    base_ = tmpl;
    chmod(base_.c_str(), 0755);
  }
  ~Tree() {
    nftw(
        base_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); },
        16, FTW_DEPTH | FTW_PHYS);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  const std::string& base() const { return base_; }
  std::string at(const std::string& rel) const { return base_ + "/" + rel; }

  // A folder with exactly that mode (and owner, when given).
  std::string dir(const std::string& rel, mode_t mode, uid_t owner = kKeep) const {
    std::string path = at(rel);
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
    if (owner != kKeep) {
      EXPECT_EQ(chown(path.c_str(), owner, kKeep), 0) << path;
    }
    return path;
  }
  std::string link(const std::string& rel, const std::string& target, uid_t owner = kKeep) const {
    std::string path = at(rel);
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    if (owner != kKeep) {
      EXPECT_EQ(lchown(path.c_str(), owner, kKeep), 0) << path;
    }
    return path;
  }

 private:
  std::string base_;
};

bool is_root() { return geteuid() == 0; }

struct PathCase {
  const char* name;
  bool root_only;
  // Builds the folders and returns the runtime directory to judge.
  std::function<std::string(const Tree&)> build;
  bool trusted;
  const char* why;  // part of the reason given when not trusted
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

std::string print_name(const testing::TestParamInfo<PathCase>& info) { return info.param.name; }

// The proxy judging a service that runs as kStranger, the owner of the runtime
// directory.
class ProxyTrust : public testing::TestWithParam<PathCase> {};

TEST_P(ProxyTrust, TheOwnerIsTrustedOnlyOnAWholeSafePath) {
  const PathCase& c = GetParam();
  if (c.root_only && !is_root()) GTEST_SKIP() << "another user's folder can only be made by root";
  Tree tree;
  std::string dir = c.build(tree);
  std::string why;
  EXPECT_EQ(rpcport::is_trusted_peer(kStranger, geteuid(), dir, &why), c.trusted) << why;
  if (!c.trusted) {
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

const PathCase kProxyCases[] = {
    {"OwnersFolderInAFolderOfOurs", true,
     [](const Tree& t) {
       t.dir("p", 0755);
       return t.dir("p/rt", 0700, kStranger);
     },
     true, ""},
    {"OwnersFolderBelowAnotherOfTheOwners", true,
     [](const Tree& t) {
       t.dir("p", 0755, kStranger);
       return t.dir("p/rt", 0700, kStranger);
     },
     true, ""},
    {"LinkOneLevelAbovePlantedInASharedFolder", true,
     [](const Tree& t) {
       t.dir("shared", 01777);
       t.dir("theirs", 0755, kStranger);
       t.dir("theirs/rt", 0700, kStranger);
       t.link("shared/a", t.at("theirs"), kStranger);
       return t.at("shared/a/rt");
     },
     false, "shared/a belongs to uid 65534"},
    {"LinkTwoLevelsAbovePlantedInASharedFolder", true,
     [](const Tree& t) {
       t.dir("shared", 01777);
       t.dir("theirs", 0755, kStranger);
       t.dir("theirs/x", 0755, kStranger);
       t.dir("theirs/x/rt", 0700, kStranger);
       t.link("shared/a", "../theirs", kStranger);
       return t.at("shared/a/x/rt");
     },
     false, "shared/a belongs to uid 65534"},
    {"OurOwnLinkInASharedFolderCounts", true,
     [](const Tree& t) {
       t.dir("shared", 01777);
       t.dir("theirs", 0755, kStranger);
       t.dir("theirs/rt", 0700, kStranger);
       t.link("shared/a", t.at("theirs"));
       return t.at("shared/a/rt");
     },
     true, ""},
    {"GroupWritableFolderTwoLevelsAbove", true,
     [](const Tree& t) {
       t.dir("gw", 0775);
       t.dir("gw/x", 0755);
       return t.dir("gw/x/rt", 0700, kStranger);
     },
     false, "group or others may write to"},
    {"OwnersFolderInASharedFolder", true,
     [](const Tree& t) {
       t.dir("shared", 01777);
       t.dir("shared/f", 0755, kStranger);
       return t.dir("shared/f/rt", 0700, kStranger);
     },
     false, "shared/f belongs to uid 65534"},
    {"RuntimeDirectoryRightInASharedFolder", true,
     [](const Tree& t) {
       t.dir("shared", 01777);
       return t.dir("shared/rt", 0700, kStranger);
     },
     false, "shared/rt belongs to uid 65534"},
    {"AThirdUsersFolderAbove", true,
     [](const Tree& t) {
       t.dir("t", 0755, kThirdUser);
       return t.dir("t/rt", 0700, kStranger);
     },
     false, "is owned by uid 65533"},
    {"RuntimeDirectoryIsALink", true,
     [](const Tree& t) {
       t.dir("real", 0700, kStranger);
       return t.link("rt", t.at("real"), kStranger);
     },
     false, "is not a directory"},
    {"RuntimeDirectoryOfSomeoneElse", true, [](const Tree& t) { return t.dir("rt", 0700, kThirdUser); },
     false, "is owned by uid 65533"},
    {"LinksInALoop", false,
     [](const Tree& t) {
       t.link("loop", t.at("loop"));
       return t.at("loop/rt");
     },
     false, "too many links"},
    {"DanglingLink", false,
     [](const Tree& t) {
       t.link("a", t.at("missing"));
       return t.at("a/rt");
     },
     false, "cannot be read"},
};

INSTANTIATE_TEST_SUITE_P(Paths, ProxyTrust, testing::ValuesIn(kProxyCases), print_name);

// Root and the proxy's own user are who the kernel says they are: no path
// can make them impostors, and none is walked for them.
TEST(ProxyTrustPeers, RootAndSelfNeedNoSafePath) {
  Tree tree;
  const std::string nowhere = tree.at("missing/rt");
  const uid_t self = geteuid();
  EXPECT_TRUE(rpcport::is_trusted_peer(0, self, nowhere));
  EXPECT_TRUE(rpcport::is_trusted_peer(self, self, nowhere));
  std::string why;
  EXPECT_FALSE(rpcport::is_trusted_peer(kStranger, self, nowhere, &why));
  EXPECT_NE(why.find("cannot be read"), std::string::npos) << why;
}

// /run/rpc-port: a folder of the service's user in the system's /run.
TEST(ProxyTrustPeers, AServiceUsersFolderInRunIsTrusted) {
  if (!is_root()) GTEST_SKIP() << "only root may make a folder in /run";
  char tmpl[] = "/run/orvane-trust-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) GTEST_SKIP() << "no writable /run here";
  ASSERT_EQ(chown(tmpl, kStranger, kKeep), 0);
  std::string why;
  EXPECT_TRUE(rpcport::is_trusted_peer(kStranger, geteuid(), tmpl, &why)) << why;
  rmdir(tmpl);
}

// The service side walks the same path for itself before it listens.
class ServiceTrust : public testing::TestWithParam<PathCase> {};

TEST_P(ServiceTrust, ListensOnlyOnAWholeSafePath) {
  const PathCase& c = GetParam();
  if (c.root_only && !is_root()) GTEST_SKIP() << "another user's folder can only be made by root";
  Tree tree;
  std::string dir = c.build(tree);
  std::string why = rpcport::unsafe_service_path(dir, geteuid());
  EXPECT_EQ(why.empty(), c.trusted) << why;
  EXPECT_NE(why.find(c.why), std::string::npos) << why;
}

const PathCase kServiceCases[] = {
    {"PrivateFolderInTheTempFolder", false, [](const Tree& t) { return t.dir("rt", 0700); }, true, ""},
    {"XdgRuntimeDirShape", false,
     [](const Tree& t) {
       t.dir("user", 0700);
       return t.dir("user/rpc-port", 0700);
     },
     true, ""},
    {"OwnLinkInASharedFolder", false,
     [](const Tree& t) {
       t.dir("shared", 01777);
       t.dir("real", 0755);
       t.dir("real/rt", 0700);
       t.link("shared/a", t.at("real"));
       return t.at("shared/a/rt");
     },
     true, ""},
    {"DotDotAfterALinkLeavesWhereItLeads", false,
     [](const Tree& t) {
       t.dir("x", 0755);
       t.dir("x/y", 0755);
       t.dir("x/rt", 0700);
       t.link("l", "x/y");
       return t.at("l/../rt");
     },
     true, ""},
    {"GroupWritableFolderTwoLevelsAbove", false,
     [](const Tree& t) {
       t.dir("gw", 0770);
       t.dir("gw/x", 0755);
       return t.dir("gw/x/rt", 0700);
     },
     false, "group or others may write to"},
    {"WorldWritableFolderThatIsNotShared", false,
     [](const Tree& t) {
       t.dir("ww", 0777);
       return t.dir("ww/rt", 0700);
     },
     false, "group or others may write to"},
    {"ForeignFolderInASharedFolder", true,
     [](const Tree& t) {
       t.dir("shared", 01777);
       t.dir("shared/f", 0755);
       std::string rt = t.dir("shared/f/rt", 0700);
       EXPECT_EQ(chown(t.at("shared/f").c_str(), kStranger, kKeep), 0);
       return rt;
     },
     false, "shared/f belongs to uid 65534"},
    {"TheDirectoryItselfIsWritableByOthers", false, [](const Tree& t) { return t.dir("rt", 0770); }, false,
     "group or others may write to it"},
};

INSTANTIATE_TEST_SUITE_P(Paths, ServiceTrust, testing::ValuesIn(kServiceCases), print_name);

// The real $XDG_RUNTIME_DIR, when this session has one.
TEST(ServiceTrustPaths, TheSessionsXdgRuntimeDirIsSafe) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (xdg == nullptr || stat(xdg, &st) != 0 || st.st_uid != geteuid())
    GTEST_SKIP() << "no runtime directory of this user in this session";
  EXPECT_EQ(rpcport::unsafe_service_path(xdg, geteuid()), "");
}

// The attack end to end: another user's service behind a link planted in a
// shared folder above the runtime directory is refused; the same service on
// a safe path is trusted. The service runs as us; its peer uid is forced.
TEST(ProxyTrustEndToEnd, APlantedLinkAboveTheRuntimeDirectoryIsNotFollowedToAnImpostor) {
  if (!is_root()) GTEST_SKIP() << "another user's folder can only be made by root";
  Tree tree;
  tree.dir("shared", 01777);
  tree.dir("theirs", 0755);
  const std::string rt = tree.dir("theirs/rt", 0700);
  rpt::TestService service(rpt::TestService::Verdict::kAccept, rt);
  ASSERT_TRUE(service.listening());
  ASSERT_EQ(chown(tree.at("theirs").c_str(), kStranger, kKeep), 0);
  ASSERT_EQ(chown(rt.c_str(), kStranger, kKeep), 0);
  tree.link("shared/a", tree.at("theirs"), kStranger);
  rpcport::override_peer_uid_for_testing(&kStranger);
  struct Case {
    std::string dir;
    int result;
  } cases[] = {
      {tree.at("shared/a/rt"), RPC_PORT_ERROR_PERMISSION_DENIED},
      {rt, RPC_PORT_ERROR_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    setenv("RPC_PORT_RUNTIME_DIR", c.dir.c_str(), 1);
    LogCapture log;
    rpt::TestProxy proxy;
    EXPECT_EQ(proxy.connect(), c.result);
    if (c.result == RPC_PORT_ERROR_NONE) {
      EXPECT_TRUE(proxy.wait_connected());
    } else {
      EXPECT_TRUE(log.contains("which is not trusted here", DLOG_ERROR, "RPC_PORT")) << log.dump();
      EXPECT_TRUE(log.contains("shared/a belongs to uid 65534", DLOG_WARN, "RPC_PORT")) << log.dump();
    }
  }
  EXPECT_EQ(service.connects(), 1);
  rpcport::override_peer_uid_for_testing(nullptr);
  unsetenv("RPC_PORT_RUNTIME_DIR");
}

}  // namespace
