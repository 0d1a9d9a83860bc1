// Array attributes: the JSON text the five setters produce, the getters on
// arrays of mixed kinds received as text, views into arrays, the releases and
// the failure lines.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "log_capture.hh"
#include "payload_test_util.hh"

namespace {

using orvane_test::ExpectPayloadError;
using orvane_test::LogCapture;
using orvane_test::Payload;
using orvane_test::Ptr;

// Covers array attributes from both sides: setters are checked through the printed JSON, getters
// through the values and counts they hand back. Arrays of plain values are copied out and belong
// to the caller, who gives them back to the release function of the same kind. Object arrays are
// different: their handles are views, and a write through one lands in the parent's tree. The
// failure tests then check that a refused call changes no payload and no out-parameter.
TEST(PayloadArray, SettersPrintAsJsonArrays) {
  Payload p;
  const int ints[] = {1, -2, 3};
  const bool bools[] = {false, true, true};
  const double doubles[] = {2.5, -0.1};
  const char* strings[] = {"a", "", "c\"d"};
  orvane_payload_set_int(p, "late", 0);
  ASSERT_EQ(orvane_payload_set_int_array(p, "ints", ints, 3), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(orvane_payload_set_bool_array(p, "bools", bools, 3), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(orvane_payload_set_double_array(p, "doubles", doubles, 2), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(orvane_payload_set_string_array(p, "strings", strings, 3), ORVANE_RESOURCE_ERROR_NONE);
  // Only the first length elements are taken; replacing moves the member last.
  ASSERT_EQ(orvane_payload_set_int_array(p, "LATE", ints, 1), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(p.text(),
            "{\n\t\"ints\":\t[1, -2, 3],\n\t\"bools\":\t[false, true, true],\n"
            "\t\"doubles\":\t[2.5, -0.1],\n\t\"strings\":\t[\"a\", \"\", \"c\\\"d\"],\n"
            "\t\"LATE\":\t[1]\n}");
}

TEST(PayloadArray, NonzeroBytesAreTrue) {
  // Bytes other than 0 and 1 reach the setter from C callers.
  const unsigned char raw[] = {0, 1, 2, 0xff};
  Payload p;
  // The setter must test each byte for nonzero instead of comparing it with 1: 0 gives false,
  // while 1, 2 and 0xff all give true.
  ASSERT_EQ(orvane_payload_set_bool_array(p, "b", reinterpret_cast<const bool*>(raw), 4),
            ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(p.text(), "{\n\t\"b\":\t[false, true, true, true]\n}");
}

// The arrays are read back from the tree itself, not from printed text, so the doubles can be
// compared exactly, 1e300 included.
TEST(PayloadArray, ValuesComeBackWithTheirCount) {
  Payload p;
  const int ints[] = {1, -2, 3};
  const double doubles[] = {0.5, 1e300};
  const char* strings[] = {"x", "yz"};
  const bool bools[] = {true, false};
  orvane_payload_set_int_array(p, "i", ints, 3);
  orvane_payload_set_double_array(p, "d", doubles, 2);
  orvane_payload_set_string_array(p, "s", strings, 2);
  orvane_payload_set_bool_array(p, "b", bools, 2);

  int* gi = nullptr;
  // Shared by all four getters below. Each count is asserted before the array is indexed, so a
  // wrong one stops the test instead of causing a read past the end.
  unsigned int n = 0;
  // Asks for "I" although the member is "i": lookups ignore case.
  ASSERT_EQ(orvane_payload_get_int_array(p, "I", &gi, &n), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(std::vector<int>(gi, gi + n), std::vector<int>({1, -2, 3}));
  EXPECT_EQ(orvane_payload_release_int_array(gi), ORVANE_RESOURCE_ERROR_NONE);

  double* gd = nullptr;
  ASSERT_EQ(orvane_payload_get_double_array(p, "d", &gd, &n), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(gd[0], 0.5);
  EXPECT_EQ(gd[1], 1e300);
  EXPECT_EQ(orvane_payload_release_double_array(gd), ORVANE_RESOURCE_ERROR_NONE);

  char** gs = nullptr;
  ASSERT_EQ(orvane_payload_get_string_array(p, "s", &gs, &n), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(n, 2u);
  EXPECT_STREQ(gs[0], "x");
  EXPECT_STREQ(gs[1], "yz");
  // This release needs the count because each string is freed on its own before the array; the
  // plain value arrays go back without one.
  EXPECT_EQ(orvane_payload_release_string_array(gs, n), ORVANE_RESOURCE_ERROR_NONE);

  bool* gb = nullptr;
  ASSERT_EQ(orvane_payload_get_bool_array(p, "b", &gb, &n), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(n, 2u);
  EXPECT_TRUE(gb[0]);
  EXPECT_FALSE(gb[1]);
  EXPECT_EQ(orvane_payload_release_bool_array(gb), ORVANE_RESOURCE_ERROR_NONE);
}

// Received arrays mix kinds: each getter reads every child without testing it.
TEST(PayloadArray, MixedKindsReceivedAsText) {
  // One array holds every JSON kind, so each getter meets children that do not suit it. They still
  // count, and all seven places are filled.
  Payload p(
      "{\"mix\": [\"s\", 2.7, true, null, {\"k\": 1}, [5], -1e12],"
      " \"obj\": {\"a\": 4, \"b\": 9.5}}");
  unsigned int n = 0;

  int* gi = nullptr;
  ASSERT_EQ(orvane_payload_get_int_array(p, "mix", &gi, &n), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(n, 7u);
  // The fraction of 2.7 is cut off to give 2, and true reads as 1. The value -1e12 does not fit an
  // int and is held at INT_MIN. The string, null, object and array give 0.
  EXPECT_EQ(std::vector<int>(gi, gi + n), std::vector<int>({0, 2, 1, 0, 0, 0, INT_MIN}));
  orvane_payload_release_int_array(gi);

  double* gd = nullptr;
  ASSERT_EQ(orvane_payload_get_double_array(p, "mix", &gd, &n), ORVANE_RESOURCE_ERROR_NONE);
  // Here true gives 0.0, not 1.0, because cJSON keeps the 1 of a parsed true in its integer value
  // only.
  EXPECT_EQ(std::vector<double>(gd, gd + n),
            std::vector<double>({0.0, 2.7, 0.0, 0.0, 0.0, 0.0, -1e12}));
  orvane_payload_release_double_array(gd);

  bool* gb = nullptr;
  ASSERT_EQ(orvane_payload_get_bool_array(p, "mix", &gb, &n), ORVANE_RESOURCE_ERROR_NONE);
  // Only a JSON true counts: the nonzero numbers 2.7 and -1e12 give false.
  EXPECT_EQ(std::vector<bool>(gb, gb + n),
            std::vector<bool>({false, false, true, false, false, false, false}));
  orvane_payload_release_bool_array(gb);

  char** gs = nullptr;
  ASSERT_EQ(orvane_payload_get_string_array(p, "mix", &gs, &n), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(n, 7u);
  EXPECT_STREQ(gs[0], "s");
  // Children that are not strings leave a null entry, so callers must test each entry before using
  // it. The release below has to cope with these nulls too.
  for (unsigned int i = 1; i < n; ++i) EXPECT_EQ(gs[i], nullptr) << i;
  EXPECT_EQ(orvane_payload_release_string_array(gs, n), ORVANE_RESOURCE_ERROR_NONE);

  // An object's members count as elements, in member order.
  ASSERT_EQ(orvane_payload_get_int_array(p, "obj", &gi, &n), ORVANE_RESOURCE_ERROR_NONE);
  // cJSON keeps members and elements in the same kind of child list, so an object can be read like
  // an array. The 9.5 is cut to 9.
  EXPECT_EQ(std::vector<int>(gi, gi + n), std::vector<int>({4, 9}));
  orvane_payload_release_int_array(gi);
}

// Each view is a handle of its own on an element that stays in the parent's tree.
TEST(PayloadArray, ObjectArrayViewsWriteInPlace) {
  Payload p("{\"list\": [{\"a\": 1}, {\"b\": 2}]}");
  orvane_payload_h* views = nullptr;
  unsigned int n = 0;
  ASSERT_EQ(orvane_payload_get_object_array(p, "list", &views, &n), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(n, 2u);
  EXPECT_NE(views[0], views[1]);
  int b = 0;
  ASSERT_EQ(orvane_payload_get_int(views[1], "b", &b), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(b, 2);
  // The new member goes into the second element itself and prints after b in the parent's text.
  ASSERT_EQ(orvane_payload_set_string(views[1], "c", "new"), ORVANE_RESOURCE_ERROR_NONE);
  // Takes the array and its views away but not the elements: the text checked next still shows
  // both objects, with the new member.
  EXPECT_EQ(orvane_payload_release_object_array(views, n), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(p.text(),
            "{\n\t\"list\":\t[{\n\t\t\t\"a\":\t1\n\t\t}, {\n\t\t\t\"b\":\t2,\n\t\t\t\"c\":\t\"new\"\n"
            "\t\t}]\n}");
}

TEST(PayloadArray, SetObjectArrayMovesTreesInOrder) {
  Payload parent;
  Payload first;
  Payload second;
  orvane_payload_set_int(first, "n", 1);
  orvane_payload_set_int(second, "n", 2);
  // The handles leave their Payload owners through moved(), because their trees are about to
  // belong to the parent and the test releases the handles itself.
  orvane_payload_h elements[] = {first.moved(), second.moved()};
  ASSERT_EQ(orvane_payload_set_object_array(parent, "items", elements, 2),
            ORVANE_RESOURCE_ERROR_NONE);
  // The former owners are views now: writes through them land in the array.
  orvane_payload_set_bool(elements[0], "seen", true);
  // The order follows the handle array, and only the first element has "seen", so the write went
  // to the right one.
  const std::string want =
      "{\n\t\"items\":\t[{\n\t\t\t\"n\":\t1,\n\t\t\t\"seen\":\ttrue\n\t\t}, {\n\t\t\t\"n\":\t2\n"
      "\t\t}]\n}";
  EXPECT_EQ(parent.text(), want);
  // Releasing a former owner frees the handle only. Its tree belongs to the parent, whose text
  // must be the same afterwards.
  EXPECT_EQ(orvane_payload_release_object(elements[0]), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_payload_release_object(elements[1]), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(parent.text(), want);

  // Read back as views of the elements.
  orvane_payload_h* views = nullptr;
  unsigned int n = 0;
  ASSERT_EQ(orvane_payload_get_object_array(parent, "items", &views, &n),
            ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(n, 2u);
  int value = 0;
  ASSERT_EQ(orvane_payload_get_int(views[1], "n", &value), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(value, 2);
  // The views read back are additional handles, released apart from the two above.
  orvane_payload_release_object_array(views, n);
}

// Null entries are normal, since string getters produce them, so a release must step over them and
// still free the rest.
TEST(PayloadArray, ReleasesSkipNullEntries) {
  // Made with calloc and strdup because the release function frees both the array and its strings.
  // Entries 0 and 2 stay null around the one real string.
  auto** strings = static_cast<char**>(std::calloc(3, sizeof(char*)));
  strings[1] = strdup("only");
  EXPECT_EQ(orvane_payload_release_string_array(strings, 3), ORVANE_RESOURCE_ERROR_NONE);
  auto* views = static_cast<orvane_payload_h*>(std::calloc(2, sizeof(orvane_payload_h)));
  // With no view in it at all, the array itself is still released and the call succeeds.
  EXPECT_EQ(orvane_payload_release_object_array(views, 2), ORVANE_RESOURCE_ERROR_NONE);
}

// Holds what one failing call must return and log. The call is stored and runs later, so whatever
// its lambda refers to has to live as long as the rows.
struct FailureRow {
  std::string func;
  std::function<int()> call;
  int rc;
  std::string rest;
};

TEST(PayloadArray, FailureRows) {
  // One member for each case: "keep" is a proper array that no failed setter may replace, and the
  // other four are present but have no elements.
  Payload p("{\"keep\": [1, 2], \"empty\": [], \"num\": 7, \"str\": \"abc\", \"eobj\": {}}");
  const std::string before = p.text();
  orvane_payload_h h = p;
  const std::string hp = Ptr(h);
  const int ints[] = {9};
  const bool bools[] = {true};
  const double doubles[] = {9.5};
  const char* strings[] = {"z"};
  Payload spare;
  // Taken with get(), so spare remains the owner. A refused setter must not take over its tree,
  // which is checked after each row.
  orvane_payload_h objects[] = {spare.get()};
  int* gi = nullptr;
  bool* gb = nullptr;
  double* gd = nullptr;
  char** gs = nullptr;
  orvane_payload_h* go = nullptr;
  // A value no getter here would produce, so any write to the count during a failed call shows.
  unsigned int n = 77;
  const std::string np = Ptr(&n);
  char* one_string[1] = {nullptr};

  // The expected texts are put together now, with the addresses of the locals above, and the calls
  // later pass those same locals.
  std::vector<FailureRow> rows = {
      {"orvane_payload_set_int_array", [&] { return orvane_payload_set_int_array(nullptr, "keep", ints, 1); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [(nil)], attr_name=[keep], array=[" + Ptr(ints) + "]\n"},
      {"orvane_payload_set_bool_array", [&] { return orvane_payload_set_bool_array(h, nullptr, bools, 1); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [" + hp + "], attr_name=[(null)], array=[" + Ptr(bools) + "]\n"},
      {"orvane_payload_set_double_array", [&] { return orvane_payload_set_double_array(h, "keep", nullptr, 1); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "payload = [" + hp + "], attr_name=[keep], array=[(nil)]\n"},
      {"orvane_payload_set_string_array", [&] { return orvane_payload_set_string_array(h, "keep", nullptr, 1); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "payload = [" + hp + "], attr_name=[keep], array=[(nil)]\n"},
      {"orvane_payload_set_object_array", [&] { return orvane_payload_set_object_array(h, "keep", nullptr, 1); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "payload = [" + hp + "], attr_name=[keep], array=[(nil)]\n"},
      {"orvane_payload_get_int_array", [&] { return orvane_payload_get_int_array(h, "keep", &gi, nullptr); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [" + hp + "], attr_name=[keep], array = [" + Ptr(&gi) + "]\n"},
      {"orvane_payload_get_bool_array", [&] { return orvane_payload_get_bool_array(nullptr, "keep", &gb, &n); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [(nil)], attr_name=[keep], array = [" + Ptr(&gb) + "]\n"},
      {"orvane_payload_get_double_array", [&] { return orvane_payload_get_double_array(h, nullptr, &gd, &n); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [" + hp + "], attr_name=[(null)], array = [" + Ptr(&gd) + "]\n"},
      {"orvane_payload_get_string_array", [&] { return orvane_payload_get_string_array(h, "keep", nullptr, &n); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "payload = [" + hp + "], attr_name=[keep], array = [(nil)]\n"},
      {"orvane_payload_get_object_array", [&] { return orvane_payload_get_object_array(h, "keep", nullptr, nullptr); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "payload = [" + hp + "], attr_name=[keep], array = [(nil)]\n"},
      {"orvane_payload_release_int_array", [] { return orvane_payload_release_int_array(nullptr); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "array=[(nil)]\n"},
      {"orvane_payload_release_bool_array", [] { return orvane_payload_release_bool_array(nullptr); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "array is NULL\n"},
      {"orvane_payload_release_double_array", [] { return orvane_payload_release_double_array(nullptr); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "array is NULL\n"},
      {"orvane_payload_release_string_array", [] { return orvane_payload_release_string_array(nullptr, 1); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "array is NULL\n"},
      {"orvane_payload_release_object_array", [] { return orvane_payload_release_object_array(nullptr, 0); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "array is NULL\n"},
      // A length of 0 frees nothing (these arrays live on the stack).
      {"orvane_payload_release_string_array", [&] { return orvane_payload_release_string_array(one_string, 0); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "Invalid length = [0]\n"},
      {"orvane_payload_release_object_array", [&] { return orvane_payload_release_object_array(objects, 0); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "Invalid length = [0]\n"},
  };
  // Every setter refuses a length of 0 and one cJSON cannot count.
  for (unsigned int bad : {0u, 0x80000000u, UINT_MAX}) {
    // The second value is one more than the largest int and prints as 2147483648. The arrays have
    // a single element, so the length has to be refused before any element is read.
    const std::string rest = "length = [" + std::to_string(bad) + "]\n";
    const int inv = ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
    // The length is captured by value because the calls run after this loop has ended and its
    // variable is gone.
    rows.push_back({"orvane_payload_set_int_array", [=] { return orvane_payload_set_int_array(h, "keep", ints, bad); }, inv, rest});
    rows.push_back({"orvane_payload_set_bool_array", [=] { return orvane_payload_set_bool_array(h, "keep", bools, bad); }, inv, rest});
    rows.push_back({"orvane_payload_set_double_array", [=] { return orvane_payload_set_double_array(h, "keep", doubles, bad); }, inv, rest});
    rows.push_back({"orvane_payload_set_string_array", [=, &strings] { return orvane_payload_set_string_array(h, "keep", strings, bad); }, inv, rest});
    // The object array is captured by reference, so the setter gets the original handles and not a
    // copy held in the lambda.
    rows.push_back({"orvane_payload_set_object_array", [=, &objects] { return orvane_payload_set_object_array(h, "keep", objects, bad); }, inv, rest});
  }
  // Members that are absent or hold no elements.
  const char* getters[] = {"int", "bool", "double", "string", "object"};
  // Gives the five getters one signature, although their out-parameters differ in type. The order
  // must match the names in getters, since the index k picks from both.
  const std::function<int(const char*)> get[] = {
      [&](const char* a) { return orvane_payload_get_int_array(h, a, &gi, &n); },
      [&](const char* a) { return orvane_payload_get_bool_array(h, a, &gb, &n); },
      [&](const char* a) { return orvane_payload_get_double_array(h, a, &gd, &n); },
      [&](const char* a) { return orvane_payload_get_string_array(h, a, &gs, &n); },
      [&](const char* a) { return orvane_payload_get_object_array(h, a, &go, &n); },
  };
  for (int k = 0; k < 5; ++k) {
    // Builds the name expected in the log from the same index: k = 3 gives
    // orvane_payload_get_string_array.
    const std::string func = std::string("orvane_payload_get_") + getters[k] + "_array";
    // A missing member and one without elements return the same code, so only the log line tells
    // them apart.
    rows.push_back({func, [&, k] { return get[k]("absent"); }, ORVANE_RESOURCE_ERROR_NO_DATA, "array_item is NULL\n"});
    for (const char* attr : {"empty", "num", "str", "eobj"}) {
      // An empty array, a number, a string and an empty object all have no children, so they end
      // in the same error. The getter does not test the member's kind.
      rows.push_back({func, [&, k, attr] { return get[k](attr); }, ORVANE_RESOURCE_ERROR_NO_DATA, "Invaild array_size\n"});
    }
  }

  // All rows share one payload and one set of out-parameters, so a row that changed something
  // would also fail the rows after it.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.func + " > " + row.rest);
    LogCapture log;
    EXPECT_EQ(row.call(), row.rc);
    ExpectPayloadError(log, row.func, row.rest);
    EXPECT_EQ(n, 77u);  // out-parameters are written only on success
    EXPECT_EQ(gi, nullptr);
    EXPECT_EQ(gs, nullptr);
    EXPECT_EQ(go, nullptr);
    // The whole text is compared, so a lost "keep" shows as well as a stray new member.
    EXPECT_EQ(p.text(), before);
    EXPECT_EQ(spare.text(), "{\n}");  // the object element did not move
  }
}

TEST(PayloadArray, PayloadWithoutATreeStoresAndFindsNothing) {
  // The bracket is never closed, so parsing fails and the handle has no tree to store into.
  Payload p("[1, 2");
  Payload element;
  const int ints[] = {1};
  // Taken with get(), since element has to keep its tree when the setter stores nothing.
  orvane_payload_h elements[] = {element.get()};
  // The arguments are valid, so the call succeeds although nothing is stored; the return value
  // alone does not tell the caller.
  EXPECT_EQ(orvane_payload_set_int_array(p, "a", ints, 1), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_payload_set_object_array(p, "a", elements, 1), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(element.text(), "{\n}");  // not taken
  // Starts after the setters, so it holds only the getter's line.
  LogCapture log;
  int* gi = nullptr;
  unsigned int n = 0;
  // A payload without a tree looks just like one that lacks the member: same code, same log line.
  EXPECT_EQ(orvane_payload_get_int_array(p, "a", &gi, &n), ORVANE_RESOURCE_ERROR_NO_DATA);
  ExpectPayloadError(log, "orvane_payload_get_int_array", "array_item is NULL\n");
}

}  // namespace
