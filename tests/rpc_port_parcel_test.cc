// Parcels: what goes in comes out in order, and every read that finds no
// value of its kind leaves the parcel and the out-parameter as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "rpc-port-service.hh"
#include "rpc-port.h"
#include "rpc_port_harness.hh"

namespace {

using rpt::Parcel;

// Builds a parcel from bytes as a peer would send them. On refusal p stays null, so the returned
// Parcel is empty and its deleter never runs; callers test it against nullptr. Pass rc when the
// exact error code matters too.
Parcel from_raw(const std::string& bytes, int* rc = nullptr) {
  rpc_port_parcel_h p = nullptr;
  int r = rpc_port_parcel_create_from_raw(&p, bytes.data(), bytes.size());
  if (rc != nullptr) *rc = r;
  return Parcel(p);
}

// Copies the encoded bytes out, so the result stays usable after the parcel changes or is
// destroyed. The size is passed explicitly because the bytes may contain NULs. EXPECT is used
// since gtest's ASSERT macros can't return from a function with a result.
std::string raw_of(rpc_port_parcel_h p) {
  const void* raw = nullptr;
  size_t size = 0;
  EXPECT_EQ(rpc_port_parcel_get_raw(p, &raw, &size), RPC_PORT_ERROR_NONE);
  return std::string(static_cast<const char*>(raw), size);
}

// A parcel's storage grows from malloc's into a mapping of its own and on
// by remapping; every value written on the way must read back as it was.
TEST(RpcPortParcel, ValuesSurviveGrowthIntoAndWithinAMapping) {
  // Sizes rise and fall on purpose: large strings force growth, while the small ones land in
  // whatever room is left after it.
  const struct {
    std::size_t size;
    char fill;
  } strings[] = {{100 * 1024, 'a'}, {20 * 1024, 'b'}, {300 * 1024, 'c'}, {1024 * 1024, 'd'}, {7, 'e'}};
  Parcel out = rpt::make_parcel({});
  int n = 0;
  for (const auto& v : strings) {
    // The index goes in front of each string, 0 to 4, so a lost or shifted value shows up as a
    // wrong number as well as wrong text.
    ASSERT_EQ(rpc_port_parcel_write_int32(out.get(), n++), 0);
    // The temporary string dies at the end of this statement, so the parcel must have copied the
    // text by then.
    ASSERT_EQ(rpc_port_parcel_write_string(out.get(), std::string(v.size, v.fill).c_str()), 0);
  }
  Parcel in = from_raw(raw_of(out.get()));
  ASSERT_NE(in, nullptr);
  for (int i = 0; i < n; ++i) {
    int got = -1;
    char* text = nullptr;
    ASSERT_EQ(rpc_port_parcel_read_int32(in.get(), &got), 0);
    EXPECT_EQ(got, i);
    ASSERT_EQ(rpc_port_parcel_read_string(in.get(), &text), 0);
    // Compared as a bool so that a mismatch prints just the index, not up to 1 MiB of text.
    EXPECT_TRUE(std::string(text) == std::string(strings[i].size, strings[i].fill)) << i;
    std::free(text);
  }
}

TEST(RpcPortParcel, EveryKindRoundTripsInOrderThroughRawBytes) {
  Parcel out = rpt::make_parcel({});
  // The smallest int, spelled as a subtraction because 2147483648 doesn't fit an int literal.
  ASSERT_EQ(rpc_port_parcel_write_int32(out.get(), -2147483647 - 1), 0);
  ASSERT_EQ(rpc_port_parcel_write_bool(out.get(), true), 0);
  // In UTF-8 the accented letter takes two bytes, so the length has to be counted in bytes (6),
  // not characters (5).
  ASSERT_EQ(rpc_port_parcel_write_string(out.get(), "héllo"), 0);
  ASSERT_EQ(rpc_port_parcel_write_string(out.get(), ""), 0);
  // Two values follow, a bool and an int32: the count says how many come next, not that they share
  // a kind.
  ASSERT_EQ(rpc_port_parcel_write_array_count(out.get(), 2), 0);
  ASSERT_EQ(rpc_port_parcel_write_bool(out.get(), false), 0);
  ASSERT_EQ(rpc_port_parcel_write_int32(out.get(), 0x7fffffff), 0);

  Parcel in = from_raw(raw_of(out.get()));
  ASSERT_NE(in, nullptr);
  int i = 0;
  bool b = false;
  char* s = nullptr;
  EXPECT_EQ(rpc_port_parcel_read_int32(in.get(), &i), 0);
  EXPECT_EQ(i, -2147483647 - 1);
  EXPECT_EQ(rpc_port_parcel_read_bool(in.get(), &b), 0);
  EXPECT_TRUE(b);
  ASSERT_EQ(rpc_port_parcel_read_string(in.get(), &s), 0);
  EXPECT_STREQ(s, "héllo");
  free(s);
  // An empty string still comes back as an allocated copy that the caller frees, not as null.
  ASSERT_EQ(rpc_port_parcel_read_string(in.get(), &s), 0);
  EXPECT_STREQ(s, "");
  free(s);
  int count = -1;
  EXPECT_EQ(rpc_port_parcel_read_array_count(in.get(), &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(rpc_port_parcel_read_bool(in.get(), &b), 0);
  EXPECT_FALSE(b);
  EXPECT_EQ(rpc_port_parcel_read_int32(in.get(), &i), 0);
  EXPECT_EQ(i, 0x7fffffff);
  // Past the end: nothing changes.
  i = 42;
  EXPECT_NE(rpc_port_parcel_read_int32(in.get(), &i), 0);
  EXPECT_EQ(i, 42);
}

TEST(RpcPortParcel, StringReadsAreIndependentCopies) {
  Parcel p = rpt::make_parcel({});
  rpc_port_parcel_write_string(p.get(), "abc");
  Parcel in = from_raw(raw_of(p.get()));
  char* s = nullptr;
  ASSERT_EQ(rpc_port_parcel_read_string(in.get(), &s), 0);
  in.reset();  // the copy outlives the parcel
  EXPECT_STREQ(s, "abc");
  free(s);
}

// A read of the wrong kind fails, leaves the value, and does not advance: the
// right read still finds the value afterwards.
TEST(RpcPortParcel, WrongKindReadLeavesValueAndPosition) {
  // This parcel is read directly after being written, without a trip through raw bytes: writing
  // doesn't move the read position.
  Parcel p = rpt::make_parcel({});
  rpc_port_parcel_write_string(p.get(), "x");
  int i = 7;
  bool b = true;
  int count = 9;
  EXPECT_NE(rpc_port_parcel_read_int32(p.get(), &i), 0);
  EXPECT_NE(rpc_port_parcel_read_bool(p.get(), &b), 0);
  EXPECT_NE(rpc_port_parcel_read_array_count(p.get(), &count), 0);
  EXPECT_EQ(i, 7);
  EXPECT_TRUE(b);
  EXPECT_EQ(count, 9);

  Parcel q = rpt::make_parcel({5});
  // Only the pointer's value matters here. The literal is neither written to nor freed; a failed
  // read must leave s pointing at it.
  char* s = const_cast<char*>("untouched");
  char* const before = s;
  EXPECT_NE(rpc_port_parcel_read_string(q.get(), &s), 0);
  EXPECT_EQ(s, before);
  // first_int starts from -1000 and returns that when its read fails, so this is one more failed
  // read that must not advance.
  EXPECT_EQ(rpt::first_int(p.get()), -1000);  // still the string's place
  char* got = nullptr;
  ASSERT_EQ(rpc_port_parcel_read_string(p.get(), &got), 0);
  EXPECT_STREQ(got, "x");
  free(got);
}

TEST(RpcPortParcel, ArrayCountMustFitWhatRemains) {
  // The bound comes from the smallest value, a bool, at two bytes (tag and content). Three bools
  // leave 6 bytes, so a count of 3 fits, while 4 would need 8 and is refused. Doubling 0x7fffffff
  // in 32-bit int arithmetic would overflow, which the last case guards against.
  struct Case {
    const char* name;
    int count;
    int trailing_bools;  // values after the count
    bool accepted;
  } cases[] = {
      {"zero", 0, 0, true},
      {"one per value", 3, 3, true},
      {"more than the rest could hold", 4, 3, false},
      {"huge", 0x7fffffff, 1, false},
  };
  for (const Case& c : cases) {
    Parcel p = rpt::make_parcel({});
    // Writing takes a count that nothing backs yet, since the values come after it; the fit is
    // checked on reading.
    ASSERT_EQ(rpc_port_parcel_write_array_count(p.get(), c.count), 0) << c.name;
    for (int i = 0; i < c.trailing_bools; ++i) rpc_port_parcel_write_bool(p.get(), true);
    Parcel in = from_raw(raw_of(p.get()));
    ASSERT_NE(in, nullptr) << c.name;
    int count = -5;
    EXPECT_EQ(rpc_port_parcel_read_array_count(in.get(), &count) == 0, c.accepted) << c.name;
    // A refused count leaves the -5 in place, so a caller can't loop on a bogus number.
    EXPECT_EQ(count, c.accepted ? c.count : -5) << c.name;
  }
  Parcel p = rpt::make_parcel({});
  EXPECT_EQ(rpc_port_parcel_write_array_count(p.get(), -1), RPC_PORT_ERROR_INVALID_PARAMETER);
  // The refused write must not leave a lone tag behind either.
  EXPECT_EQ(raw_of(p.get()), "");
}

// Bytes from outside are checked whole: nothing malformed becomes a parcel.
TEST(RpcPortParcel, RawBytesAreDecodedStrictly) {
  // A string is its tag, a 4-byte little-endian length and the bytes, with no terminator.
  const std::string ok_string = std::string("\x03", 1) + rpt::u32le(2) + "hi";
  // Bytes are held in std::string with explicit lengths where they contain a NUL, which would
  // otherwise cut the case short. For the 0xFFFFFFFF length, adding the 5 bytes of tag and length
  // in 32 bits would wrap round to 4 and look as if it fitted. The last case shows that decoding
  // must consume the input to its end, not stop after a good value.
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"int32", std::string("\x01\x01\x02\x03\x04", 5), true},
      {"string", ok_string, true},
      {"unknown tag", std::string("\x09\x00", 2), false},
      {"text", "garbage", false},
      {"int32 cut short", std::string("\x01\x01\x02", 3), false},
      {"bool not 0 or 1", std::string("\x02\x02", 2), false},
      {"string longer than the rest", std::string("\x03", 1) + rpt::u32le(3) + "hi", false},
      {"string of announced length 0xFFFFFFFF", std::string("\x03", 1) + rpt::u32le(0xFFFFFFFFu), false},
      {"string with a NUL", std::string("\x03", 1) + rpt::u32le(2) + std::string("a\0", 2), false},
      {"negative array count", std::string("\x04\xff\xff\xff\xff", 5), false},
      {"valid value then a stray byte", ok_string + "\x01", false},
  };
  for (const Case& c : cases) {
    int rc = 0;
    Parcel p = from_raw(c.bytes, &rc);
    EXPECT_EQ(p != nullptr, c.valid) << c.name;
    EXPECT_EQ(rc, c.valid ? RPC_PORT_ERROR_NONE : RPC_PORT_ERROR_INVALID_PARAMETER) << c.name;
  }
}

TEST(RpcPortParcel, ArgumentsAreCheckedFirst) {
  Parcel p = rpt::make_parcel({1});
  int i = 0;
  const void* raw = nullptr;
  size_t size = 0;
  rpc_port_parcel_h out = nullptr;
  EXPECT_EQ(rpc_port_parcel_create(nullptr), RPC_PORT_ERROR_INVALID_PARAMETER);
  // Null data is refused when the size is not zero.
  EXPECT_EQ(rpc_port_parcel_create_from_raw(&out, nullptr, 1), RPC_PORT_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(rpc_port_parcel_create_from_port(&out, nullptr), RPC_PORT_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(rpc_port_parcel_send(p.get(), nullptr), RPC_PORT_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(rpc_port_parcel_write_string(p.get(), nullptr), RPC_PORT_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(rpc_port_parcel_write_int32(nullptr, 1), RPC_PORT_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(rpc_port_parcel_read_int32(p.get(), nullptr), RPC_PORT_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(rpc_port_parcel_get_raw(p.get(), &raw, nullptr), RPC_PORT_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(rpc_port_parcel_write(p.get(), nullptr, nullptr), RPC_PORT_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(rpc_port_parcel_destroy(nullptr), RPC_PORT_ERROR_INVALID_PARAMETER);
  // None of that disturbed the parcel.
  EXPECT_EQ(rpc_port_parcel_get_raw(p.get(), &raw, &size), 0);
  // One tag byte and four for the int32: the refused writes added nothing.
  EXPECT_EQ(size, 5u);
  // The earlier read into a null pointer didn't consume the value.
  EXPECT_EQ(rpc_port_parcel_read_int32(p.get(), &i), 0);
  EXPECT_EQ(i, 1);
}

struct Pair {
  int a;
  bool b;
};

TEST(RpcPortParcel, ParcelablesWriteAndReadThemselves) {
  // The first function writes, the second reads, and both must go through the fields in the same
  // order: a read of the wrong kind fails and would leave the field unset. They capture nothing,
  // so they convert to plain function pointers; the object arrives through the void pointer.
  rpc_port_parcelable_t able = {
      [](rpc_port_parcel_h p, void* d) {
        auto* v = static_cast<Pair*>(d);
        rpc_port_parcel_write_int32(p, v->a);
        rpc_port_parcel_write_bool(p, v->b);
      },
      [](rpc_port_parcel_h p, void* d) {
        auto* v = static_cast<Pair*>(d);
        rpc_port_parcel_read_int32(p, &v->a);
        rpc_port_parcel_read_bool(p, &v->b);
      },
  };
  // out starts with different values in both fields, so a read that did nothing can't pass.
  Pair in{17, true}, out{0, false};
  Parcel p = rpt::make_parcel({});
  ASSERT_EQ(rpc_port_parcel_write(p.get(), &able, &in), 0);
  ASSERT_EQ(rpc_port_parcel_read(p.get(), &able, &out), 0);
  EXPECT_EQ(out.a, 17);
  EXPECT_TRUE(out.b);
}

TEST(RpcPortNames, OnlySafeSingleComponentsAreAccepted) {
  // The length limit is tested on both sides, 64 and 65. The last name needs its explicit length:
  // built from a plain literal it would be just "a" and be accepted.
  struct Case {
    std::string s;
    bool safe;
  } cases[] = {
      {"org.orvane.thing-service", true}, {"ov_resource", true}, {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},      {"", false},           {".", false},
      {"..", false},                      {"a/b", false},        {"a b", false},
      {"a@b", false},                     {"é", false},          {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(rpcport::is_safe_component(c.s), c.safe) << c.s;
  // Ids with dots can't collide with port names with dots.
  EXPECT_NE(rpcport::socket_path("/d", "a.b", "c"), rpcport::socket_path("/d", "a", "b.c"));
}

TEST(RpcPortNames, RuntimeDirFollowsTheEnvironment) {
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  // Copied at once, because the setenv below may invalidate the pointer from getenv. After that
  // xdg only tells whether the variable was set.
  std::string saved = xdg != nullptr ? xdg : "";
  // Both variables are set first, then removed one by one, so each step shows the next choice in
  // line. The first is used as it is; the second gets a subdirectory appended.
  setenv("RPC_PORT_RUNTIME_DIR", "/x/rt", 1);
  setenv("XDG_RUNTIME_DIR", "/x/xdg", 1);
  EXPECT_EQ(rpcport::runtime_dir(), "/x/rt");
  unsetenv("RPC_PORT_RUNTIME_DIR");
  EXPECT_EQ(rpcport::runtime_dir(), "/x/xdg/rpc-port");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(rpcport::runtime_dir(), "/run/rpc-port");
  if (xdg != nullptr) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

// Makes up a status so that other owners and root can be tested without real directories or
// privileges. The word struct is needed because stat is also a function.
struct stat dir_status(uid_t owner, mode_t mode) {
  struct stat st = {};
  st.st_uid = owner;
  st.st_mode = mode;
  return st;
}

TEST(RpcPortPeers, ServiceListensOnlyInAPrivateDirectoryOfItsOwn) {
  // Judged for user 1000. Others may read and enter (0755) but not write, and the sticky bit
  // doesn't excuse write access. The owner must match exactly; even root's directory is refused to
  // another user.
  struct Case {
    const char* name;
    struct stat dir;
    bool safe;
  } cases[] = {
      {"own, 0700", dir_status(1000, S_IFDIR | 0700), true},
      {"own, 0755", dir_status(1000, S_IFDIR | 0755), true},
      {"another user's", dir_status(2000, S_IFDIR | 0700), false},
      {"root's, when not root", dir_status(0, S_IFDIR | 0700), false},
      {"own, group-writable", dir_status(1000, S_IFDIR | 0770), false},
      {"own, world-writable and sticky", dir_status(1000, S_IFDIR | 01777), false},
      {"a link", dir_status(1000, S_IFLNK | 0777), false},
  };
  for (const Case& c : cases) {
    // Null means the directory is acceptable; otherwise the result is a reason, which must have
    // some text to report.
    const char* why = rpcport::unsafe_service_dir(c.dir, 1000);
    EXPECT_EQ(why == nullptr, c.safe) << c.name;
    if (why != nullptr) {
      EXPECT_STRNE(why, "") << c.name;
    }
  }
}

}  // namespace
