// The string array: its functions and its parcel encoding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "proxy_harness.hh"
#include "common/log.h"
#include "proxy/internal.h"

using namespace orvane_test;
using namespace orvane::proxy;

namespace {

// Checks the string array record through its C functions and through a parcel round trip.
// make_array builds a record that frees itself, and two readers turn contents into vectors for
// comparison: entries looks straight at the record's fields, while handed_out goes through the
// getter and frees what it receives. The encoding tests write into one parcel and decode from
// another that reread makes from it. Null entries appear as "(null)" in the vectors, which keeps
// them distinct from empty strings.
struct ArrayDeleter {
  void operator()(array_string_s* a) const { rpc_port_array_string_destroy(a); }
};
using Array = std::unique_ptr<array_string_s, ArrayDeleter>;
// An empty list skips the setter: data() of an empty vector may be null, and the setter refuses a
// null pointer even with count 0.
Array make_array(std::vector<const char*> strings) {
  rpc_port_array_string_h a = nullptr;
  EXPECT_EQ(0, rpc_port_array_string_create(&a));
  if (!strings.empty()) {
    EXPECT_EQ(0, rpc_port_array_string_set_array_strings(a, strings.data(),
                                                         static_cast<int>(strings.size())));
  }
  return Array(a);
}

// The entries as a vector, "(null)" for a null entry.
std::vector<std::string> entries(const array_string_s* a) {
  std::vector<std::string> out;
  // An emptied record has count 0 and a null array_strings, which this loop then never touches.
  for (int i = 0; i < a->count; ++i) out.push_back(orvane::nz(a->array_strings[i]));
  return out;
}

// The getter hands over the pointer array and each string in it, so both levels are freed here.
// The starting values matter: for an empty array the getter succeeds without writing either one,
// and the result is then an empty vector and a harmless free(nullptr).
std::vector<std::string> handed_out(rpc_port_array_string_h a) {
  char** strings = nullptr;
  int count = 0;
  EXPECT_EQ(0, rpc_port_array_string_get_array_strings(a, &strings, &count));
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(orvane::nz(strings[i]));
    free(strings[i]);
  }
  free(strings);
  return out;
}

using V = std::vector<std::string>;

TEST(ArrayString, NullHandlesAndOutParametersAreRefused) {
  LogCapture log;
  rpc_port_array_string_h a = nullptr;
  ASSERT_EQ(0, rpc_port_array_string_create(&a));
  // The owner keeps its own copy of the pointer, so cleanup does not depend on a, whose address is
  // passed below as a clone target.
  Array owner(a);
  char** strings = nullptr;
  int count = 0;
  const char* one[] = {"x"};
  // The calls run while the table is being initialised, in row order, so their log lines already
  // exist when the loop checks them.
  struct Case {
    const char* func;
    int ret;
  } cases[] = {
      {"rpc_port_array_string_create", rpc_port_array_string_create(nullptr)},
      {"rpc_port_array_string_destroy", rpc_port_array_string_destroy(nullptr)},
      {"rpc_port_array_string_clone", rpc_port_array_string_clone(nullptr, &a)},
      {"rpc_port_array_string_clone", rpc_port_array_string_clone(a, nullptr)},
      {"rpc_port_array_string_set_array_strings",
       rpc_port_array_string_set_array_strings(nullptr, one, 1)},
      {"rpc_port_array_string_set_array_strings",
       rpc_port_array_string_set_array_strings(a, nullptr, 0)},
      {"rpc_port_array_string_get_array_strings",
       rpc_port_array_string_get_array_strings(nullptr, &strings, &count)},
      {"rpc_port_array_string_get_array_strings",
       rpc_port_array_string_get_array_strings(a, nullptr, &count)},
      {"rpc_port_array_string_get_array_strings",
       rpc_port_array_string_get_array_strings(a, &strings, nullptr)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(-1, c.ret) << c.func;
    EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, c.func, "Invalid parameter")) << c.func;
  }
  // Nine rows, nine lines: the total also catches a call that logs its refusal twice.
  EXPECT_EQ(9, count_proxy_text(log, "Invalid parameter", DLOG_ERROR));
}

TEST(ArrayString, SetReplacesWithCopiesAndKeepsNullEntries) {
  Array a = make_array({"old1", "old2"});
  char first[] = "a";
  const char* strings[] = {first, nullptr, "b"};
  ASSERT_EQ(0, rpc_port_array_string_set_array_strings(a.get(), strings, 3));
  first[0] = 'z';  // the caller's strings stay the caller's
  EXPECT_EQ((V{"a", "(null)", "b"}), entries(a.get()));
  EXPECT_EQ((V{"a", "(null)", "b"}), handed_out(a.get()));

  // Count 0 with a valid pointer is accepted and clears the array, unlike a null pointer with
  // count 0, which is refused.
  ASSERT_EQ(0, rpc_port_array_string_set_array_strings(a.get(), strings, 0));
  EXPECT_EQ(0, a->count);
  EXPECT_EQ(nullptr, a->array_strings);
}

// A failed set does not preserve the old contents: "x" is gone although the call returned -1. The
// failure is logged as "Out of memory", not as an invalid parameter.
TEST(ArrayString, NegativeCountLeavesTheArrayEmpty) {
  Array a = make_array({"x"});
  const char* strings[] = {"y"};
  LogCapture log;
  EXPECT_EQ(-1, rpc_port_array_string_set_array_strings(a.get(), strings, -1));
  EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "rpc_port_array_string_set_array_strings",
                             "Out of memory"));
  EXPECT_EQ(0, a->count);
  EXPECT_EQ(nullptr, a->array_strings);
}

TEST(ArrayString, EmptyArrayGetAndCloneWarn) {
  Array a = make_array({});
  LogCapture log;
  // Marker values, never dereferenced. The getter returns 0 for an empty array but leaves both
  // outputs as they were, so a caller has to initialise them to tell this case apart.
  char** strings = reinterpret_cast<char**>(0x1);
  int count = 99;
  EXPECT_EQ(0, rpc_port_array_string_get_array_strings(a.get(), &strings, &count));
  EXPECT_EQ(reinterpret_cast<char**>(0x1), strings);
  EXPECT_EQ(99, count);
  EXPECT_TRUE(has_proxy_line(log, DLOG_WARN, "rpc_port_array_string_get_array_strings",
                             "array_strings is empty"));

  rpc_port_array_string_h clone = nullptr;
  EXPECT_EQ(0, rpc_port_array_string_clone(a.get(), &clone));
  Array clone_owner(clone);
  ASSERT_NE(nullptr, clone);
  // Even an empty source yields a separate record, which needs its own owner.
  EXPECT_NE(a.get(), clone);
  EXPECT_EQ(0, clone->count);
  EXPECT_TRUE(has_proxy_line(log, DLOG_WARN, "rpc_port_array_string_clone",
                             "array_strings is empty"));
}

TEST(ArrayString, CloneAndGetAreDeepCopies) {
  Array a = make_array({"one", nullptr, "three"});
  rpc_port_array_string_h clone = nullptr;
  ASSERT_EQ(0, rpc_port_array_string_clone(a.get(), &clone));
  Array clone_owner(clone);
  // The getter is called directly because handed_out would free the copies at once, and here they
  // must survive a.reset().
  char** strings = nullptr;
  int count = 0;
  ASSERT_EQ(0, rpc_port_array_string_get_array_strings(a.get(), &strings, &count));
  a.reset();  // the copies outlive the source
  EXPECT_EQ((V{"one", "(null)", "three"}), entries(clone));
  ASSERT_EQ(3, count);
  EXPECT_STREQ("one", strings[0]);
  // In memory a null entry is copied as a null pointer; only the parcel encoding turns it into "".
  EXPECT_EQ(nullptr, strings[1]);
  EXPECT_STREQ("three", strings[2]);
  for (int i = 0; i < count; ++i) free(strings[i]);
  free(strings);
}

TEST(ArrayStringEncoding, NullEntriesTravelAsEmptyStrings) {
  Array a = make_array({"a", nullptr, "b"});
  Parcel p = new_parcel();
  ASSERT_EQ(0, rpc_port_parcel_write(p.get(), &a->parcelable, a.get()));
  Parcel in = reread(p.get());
  // Reading by hand pins the layout: the count first, then one string per entry.
  int count = -1;
  ASSERT_EQ(0, rpc_port_parcel_read_array_count(in.get(), &count));
  EXPECT_EQ(3, count);
  for (const char* want : {"a", "", "b"}) {
    char* s = nullptr;
    ASSERT_EQ(0, rpc_port_parcel_read_string(in.get(), &s));
    EXPECT_STREQ(want, s);
    free(s);
  }

  // The reads above used up the first copy, so the decoder gets a fresh one. The null does not
  // survive the trip: the entry comes back as "" and not as "(null)".
  Parcel again = reread(p.get());
  Array back = make_array({});
  ASSERT_EQ(0, rpc_port_parcel_read(again.get(), &back->parcelable, back.get()));
  EXPECT_EQ((V{"a", "", "b"}), entries(back.get()));
}

TEST(ArrayStringEncoding, NullParcelOrArrayMovesNothing) {
  Array a = make_array({"a"});
  Parcel p = new_parcel();
  LogCapture log;
  __array_string_to(nullptr, a.get());
  __array_string_to(p.get(), nullptr);
  __array_string_from(nullptr, a.get());
  __array_string_from(p.get(), nullptr);
  EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "__array_string_to", "Invalid parameter"));
  EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "__array_string_from", "Invalid parameter"));
  // Two calls per function make four lines; the checks above would pass with just one each.
  EXPECT_EQ(4, count_proxy_text(log, "Invalid parameter", DLOG_ERROR));
  // The refused decode happens before the record is touched, so "a" is still there.
  EXPECT_EQ((V{"a"}), entries(a.get()));
  int count = -1;
  Parcel in = reread(p.get());
  EXPECT_NE(0, rpc_port_parcel_read_array_count(in.get(), &count));  // nothing was written
}

// Counts from the service are untrusted: short, negative or oversized ones
// leave an empty array or null entries, never an over-allocation.
TEST(ArrayStringEncoding, UntrustedCountsAndShortStrings) {
  struct Case {
    const char* name;
    std::function<void(rpc_port_parcel_h)> write;
    V want;
  } cases[] = {
      {"nothing", [](rpc_port_parcel_h) {}, V{}},
      {"negative", [](rpc_port_parcel_h p) { rpc_port_parcel_write_array_count(p, -4); }, V{}},
      {"huge",
       [](rpc_port_parcel_h p) {
         // 2147483647 is the largest value a signed 32-bit count can hold. The one string that
         // follows is not kept either.
         rpc_port_parcel_write_array_count(p, 0x7fffffff);
         rpc_port_parcel_write_string(p, "a");
       },
       V{}},
      {"more than the parcel holds",
       [](rpc_port_parcel_h p) {
         rpc_port_parcel_write_array_count(p, 1000);
         rpc_port_parcel_write_string(p, "a");
       },
       V{}},
      // Fewer strings than announced: malformed, so no entries (never null ones).
      {"strings run short",
       [](rpc_port_parcel_h p) {
         // Three are announced and one is present, so the "a" that could be read must be dropped
         // as well.
         rpc_port_parcel_write_array_count(p, 3);
         rpc_port_parcel_write_string(p, "a");
       },
       V{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parcel p = new_parcel();
    c.write(p.get());
    Parcel in = reread(p.get());
    Array a = make_array({});
    __array_string_from(in.get(), a.get());
    // A record padded with nulls would give "(null)" entries here and fail against the empty
    // vector.
    const V got = entries(a.get());
    EXPECT_EQ(c.want, got);
  }
}

}  // namespace
