// Payload setters when cJSON runs out of memory: each allocation in turn
// fails, and every failure reports OUT_OF_MEMORY and leaves both the payload
// and any tree it was given as they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "log_capture.hh"
#include "oom_hooks.hh"
#include "payload_test_util.hh"

namespace {

using orvane_test::ExpectPayloadError;
using orvane_test::FailCJsonAfter;
using orvane_test::LogCapture;
using orvane_test::Payload;
using orvane_test::RetryUnderLimit;

// Runs payload setters with cJSON allocations made to fail, then lets each call succeed and checks
// the result. The tests share one pattern: print the payload, retry the call through
// RetryUnderLimit, compare code, log line and text after a failure, and compare the final text
// once it works. Setters that take other payloads also need new handles for an attempt, since the
// failure callback destroys the old ones. The last two tests set a limit directly and look at how
// a payload is made rather than filled.
constexpr char kStart[] = "{\"a\": 1, \"b\": [2], \"links\": {\"/old\": {}}}";

// One setter that makes its own value, with the name expected in its error line.
struct BuildCase {
  const char* func;
  std::function<int(orvane_payload_h)> call;
  std::string after;  // the text once the call succeeds
};

// Each call writes "A" over the existing "a", because names match without regard to case. A setter
// that dropped the old member before its new one was complete would lose "a" on failure, and the
// comparison with before would show it.
TEST(PayloadOutOfMemory, SettersThatBuildAValueLeaveThePayloadAsItWas) {
  // The lambdas hold these arrays by reference, so they must live as long as cases.
  const int ints[] = {4, 5};
  const bool bools[] = {true, false};
  const double doubles[] = {0.5};
  const char* strings[] = {"x", "y"};
  const unsigned char bytes[] = {1, 2, 3};
  // What is left once "a" is gone; the new "A" follows as the last member.
  const std::string rest = "{\n\t\"b\":\t[2],\n\t\"links\":\t{\n\t\t\"/old\":\t{\n\t\t}\n\t},\n";
  const std::vector<BuildCase> cases = {
      {"orvane_payload_set_int", [](orvane_payload_h p) { return orvane_payload_set_int(p, "A", 9); },
       rest + "\t\"A\":\t9\n}"},
      {"orvane_payload_set_bool", [](orvane_payload_h p) { return orvane_payload_set_bool(p, "A", true); },
       rest + "\t\"A\":\ttrue\n}"},
      {"orvane_payload_set_double", [](orvane_payload_h p) { return orvane_payload_set_double(p, "A", 1.5); },
       rest + "\t\"A\":\t1.5\n}"},
      {"orvane_payload_set_string", [](orvane_payload_h p) { return orvane_payload_set_string(p, "A", "s"); },
       rest + "\t\"A\":\t\"s\"\n}"},
      {"orvane_payload_set_byte_string",
       [&](orvane_payload_h p) { return orvane_payload_set_byte_string(p, "A", bytes, 3); },
       rest + "\t\"A\":\t\"AQID\"\n}"},
      {"orvane_payload_set_int_array",
       [&](orvane_payload_h p) { return orvane_payload_set_int_array(p, "A", ints, 2); },
       rest + "\t\"A\":\t[4, 5]\n}"},
      {"orvane_payload_set_bool_array",
       [&](orvane_payload_h p) { return orvane_payload_set_bool_array(p, "A", bools, 2); },
       rest + "\t\"A\":\t[true, false]\n}"},
      {"orvane_payload_set_double_array",
       [&](orvane_payload_h p) { return orvane_payload_set_double_array(p, "A", doubles, 1); },
       rest + "\t\"A\":\t[0.5]\n}"},
      {"orvane_payload_set_string_array",
       [&](orvane_payload_h p) { return orvane_payload_set_string_array(p, "A", strings, 2); },
       rest + "\t\"A\":\t[\"x\", \"y\"]\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.func);
    Payload p(kStart);
    // Taken from the printed form, since kStart is spaced differently from what cJSON prints.
    const std::string before = p.text();
    LogCapture log;
    const int failures = RetryUnderLimit(
        log, [] {}, [&] { return c.call(p); },
        [&](int rc, int n) {
          SCOPED_TRACE(n);
          EXPECT_EQ(rc, ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY);
          ExpectPayloadError(log, c.func, "memory allocation is failed\n");
          EXPECT_EQ(p.text(), before);
        });
    // Without at least one failure the callback never ran, and the checks in it would have proved
    // nothing.
    EXPECT_GE(failures, 1);
    EXPECT_EQ(p.text(), c.after);
  }
}

// The given trees stay their payloads' own when they cannot be linked in.
struct MoveCase {
  const char* func;
  std::function<int(orvane_payload_h target, orvane_payload_h* given, unsigned count)> call;
  std::string after;
};

// A failed call must leave ownership with the caller, and a successful one takes it. The handles
// are therefore destroyed after a failure but only released after success, when their trees belong
// to p.
TEST(PayloadOutOfMemory, SettersThatMoveTreesGiveThemBack) {
  // For the link case only: "/OLD" replaces "/old" inside the table, so "a" and "b" keep their
  // places.
  const std::string rest = "{\n\t\"a\":\t1,\n\t\"b\":\t[2],\n";
  const std::vector<MoveCase> cases = {
      {"orvane_payload_set_object",
       [](orvane_payload_h p, orvane_payload_h* g, unsigned) { return orvane_payload_set_object(p, "B", g[0]); },
       "{\n\t\"a\":\t1,\n\t\"links\":\t{\n\t\t\"/old\":\t{\n\t\t}\n\t},\n"
       "\t\"B\":\t{\n\t\t\"g\":\t0\n\t}\n}"},
      {"orvane_payload_set_object_array",
       [](orvane_payload_h p, orvane_payload_h* g, unsigned n) {
         return orvane_payload_set_object_array(p, "B", g, n);
       },
       "{\n\t\"a\":\t1,\n\t\"links\":\t{\n\t\t\"/old\":\t{\n\t\t}\n\t},\n"
       "\t\"B\":\t[{\n\t\t\t\"g\":\t0\n\t\t}, {\n\t\t\t\"g\":\t1\n\t\t}]\n}"},
      {"orvane_payload_add_collection_object",
       [](orvane_payload_h p, orvane_payload_h* g, unsigned) {
         return orvane_payload_add_collection_object(p, "/OLD", g[0]);
       },
       rest + "\t\"links\":\t{\n\t\t\"/OLD\":\t{\n\t\t\t\"g\":\t0\n\t\t}\n\t}\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.func);
    Payload p(kStart);
    const std::string before = p.text();
    LogCapture log;
    std::vector<orvane_payload_h> given;
    // Makes two payloads, {"g": 0} and {"g": 1}, for one attempt. Calls that take a single tree
    // use only the first.
    const auto fresh = [&] {
      for (int i = 0; i < 2; ++i) {
        orvane_payload_h g = nullptr;
        ASSERT_EQ(orvane_payload_create(&g), ORVANE_RESOURCE_ERROR_NONE);
        orvane_payload_set_int(g, "g", i);
        given.push_back(g);
      }
    };
    const int failures = RetryUnderLimit(
        log, fresh, [&] { return c.call(p, given.data(), 2); },
        [&](int rc, int n) {
          SCOPED_TRACE(n);
          EXPECT_EQ(rc, ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY);
          ExpectPayloadError(log, c.func, "memory allocation is failed\n");
          EXPECT_EQ(p.text(), before);
          // Still owning and free-standing: they can be destroyed.
          for (orvane_payload_h g : given) {
            // cJSON chains siblings through prev, so a pointer left here would mean the root was
            // still partly linked to a parent.
            EXPECT_EQ(g->root->prev, nullptr);
            orvane_payload_destroy(g);
          }
          // The handles are dead now; the next attempt reads given from index 0 and must find new
          // ones there.
          given.clear();
        });
    EXPECT_GE(failures, 1);
    EXPECT_EQ(p.text(), c.after);
    // The last attempt moved the first (or both) trees: those are views now.
    orvane_payload_release_object(given[0]);
    // Compares characters, not pointers. Only the array setter took both trees; in the other cases
    // given[1] still owns its own and has to be destroyed with it.
    if (c.func == std::string("orvane_payload_set_object_array")) {
      orvane_payload_release_object(given[1]);
    } else {
      orvane_payload_destroy(given[1]);
    }
  }
}

// With no "links" member the call has to build the table as well as the link, so it can fail with
// the table half made.
TEST(PayloadOutOfMemory, FirstLinkOnAPayloadWithoutATable) {
  Payload p("{\"a\": 1}");
  orvane_payload_h link = nullptr;
  LogCapture log;
  const int failures = RetryUnderLimit(
      log, [&] { ASSERT_EQ(orvane_payload_create(&link), ORVANE_RESOURCE_ERROR_NONE); },
      [&] { return orvane_payload_add_collection_object(p, "/r", link); },
      [&](int rc, int) {
        EXPECT_EQ(rc, ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY);
        ExpectPayloadError(log, "orvane_payload_add_collection_object",
                           "memory allocation is failed\n");
        // No empty "links" may stay behind when a later allocation fails.
        EXPECT_EQ(p.text(), "{\n\t\"a\":\t1\n}");
        EXPECT_EQ(link->root->prev, nullptr);
        orvane_payload_destroy(link);
      });
  EXPECT_GE(failures, 2);  // the table, its key for the link, the name "links"
  // The parent owns the tree after the successful attempt, so only the record is released.
  orvane_payload_release_object(link);
  EXPECT_EQ(p.text(), "{\n\t\"a\":\t1,\n\t\"links\":\t{\n\t\t\"/r\":\t{\n\t\t}\n\t}\n}");
}

TEST(PayloadOutOfMemory, CreateStoresNullWhenTheObjectCannotBeMade) {
  // A non-null start value, so that the null below can only come from the failed create.
  orvane_payload_h p = reinterpret_cast<orvane_payload_h>(&p);
  LogCapture log;
  {
    // The inner block ends the limit before the results are checked.
    FailCJsonAfter limit(0);
    EXPECT_EQ(orvane_payload_create(&p), ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY);
  }
  EXPECT_EQ(p, nullptr);
  // Unlike the setters above, a failed create writes no error line.
  EXPECT_TRUE(log.lines().empty()) << log.dump();
}

// The caller still gets a handle, as it does for text that is not JSON, so it has to look at the
// root and not only at the handle. Destroy must accept the missing tree.
TEST(PayloadOutOfMemory, TextThatCannotBeParsedGivesAPayloadWithoutATree) {
  orvane_payload_h p = nullptr;
  {
    FailCJsonAfter limit(1);
    p = orvane::payload_from_text("{\"a\": [1, 2, 3]}");
  }
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(orvane::payload_root(p), nullptr);
  orvane_payload_destroy(p);
}

}  // namespace
