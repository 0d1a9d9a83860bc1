// The footprint read from a callgrind file: per-instruction costs summed per
// address, a call's inclusive cost left out, lines run by fewer than half of
// the requests left out, pages counted per object.
#include "footprint.hh"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

struct TempFile {
  std::string path;
  explicit TempFile(const std::string& text) {
    char name[] = "/tmp/orvane-footprint-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    path = name;
    std::ofstream(path) << text;
  }
  ~TempFile() { std::remove(path.c_str()); }
};

TEST(CodeFootprint, CountsTheLinesEveryRequestRuns) {
  TempFile f(
      "events: Ir\n"
      "ob=/lib/a.so\n"
      "fn=hot\n"
      "0x1000 10\n"     // line 0x40 of page 1: run by each of 10 requests
      "0x1004 10\n"     // same line
      "0x103f 10\n"     // same line, last byte
      "0x1040 3\n"      // next line: 3 of 10 here, and 3 more in another context
      "cob=/lib/b.so\n"
      "cfn=callee\n"
      "calls=10 0x9000\n"
      "0x1044 900\n"    // the call's inclusive cost: not this line's own
      "fn=hot'2\n"
      "0x1040 3\n"
      "0x2000 5\n"      // page 2: run by every other request
      "0x3000 4\n"      // page 3: fewer than half
      "ob=/lib/b.so\n"
      "fn=callee\n"
      "0x1000 10\n"     // another object's line at the same address counts apart
      "totals: 955\n");
  bench::CodeFootprint got = bench::code_footprint(f.path, 10);
  EXPECT_EQ(got.lines, 4);  // a.so 0x1000, 0x1040 and 0x2000, b.so 0x1000
  EXPECT_EQ(got.pages, 3);
}

TEST(CodeFootprint, UnreadableFileCountsNothing) {
  bench::CodeFootprint got = bench::code_footprint("/nonexistent/callgrind.out", 10);
  EXPECT_EQ(got.lines, -1);
  EXPECT_EQ(got.pages, -1);
}

}  // namespace
