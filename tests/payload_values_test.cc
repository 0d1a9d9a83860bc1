// Single-value attributes: the JSON text that setters produce, what getters
// read from every kind of member, views, byte strings, and the failure lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "log_capture.hh"
#include "payload_test_util.hh"

namespace {

using orvane_test::ExpectPayloadError;
using orvane_test::LogCapture;
using orvane_test::Payload;
using orvane_test::Ptr;

// Checks single-value attributes by setting them, printing the payload and reading them back
// through getters, from payloads built by calls as well as from parsed text. Names match without
// regard to case, a replaced member goes to the end, and getters return the first match. Handles
// own a tree, view a part of another one, or have no tree at all, and the tests pin down how calls
// behave on each. LogCapture is created before the calls whose error lines, or silence, matter.
TEST(PayloadValues, NewPayloadIsAnEmptyObject) {
  Payload p;
  EXPECT_EQ(p.text(), "{\n}");
}

// Setting a name that exists removes the old member and appends the new one, so "Temp" ends up
// after "name" although "temp" came first.
TEST(PayloadValues, SettersAppendAndReplacingMovesTheMemberLast) {
  Payload p;
  LogCapture log;
  EXPECT_EQ(orvane_payload_set_int(p, "temp", 5), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_payload_set_bool(p, "on", true), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_payload_set_bool(p, "off", false), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_payload_set_double(p, "ratio", 2.5), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_payload_set_double(p, "tiny", 0.1), ORVANE_RESOURCE_ERROR_NONE);
  // The smallest int is written as a subtraction because 2147483648 does not fit in an int
  // literal.
  EXPECT_EQ(orvane_payload_set_int(p, "min", -2147483647 - 1), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_payload_set_string(p, "name", "lamp \"one\""), ORVANE_RESOURCE_ERROR_NONE);
  // Another letter case names the same attribute: one member, the new name, last.
  EXPECT_EQ(orvane_payload_set_int(p, "Temp", 1), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(p.text(),
            "{\n\t\"on\":\ttrue,\n\t\"off\":\tfalse,\n\t\"ratio\":\t2.5,\n\t\"tiny\":\t0.1,\n"
            "\t\"min\":\t-2147483648,\n\t\"name\":\t\"lamp \\\"one\\\"\",\n\t\"Temp\":\t1\n}");
  int value = 0;
  EXPECT_EQ(orvane_payload_get_int(p, "TEMP", &value), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(value, 1);
  // Successful calls write nothing to the log, including the one that replaced a member.
  EXPECT_TRUE(log.lines().empty()) << log.dump();
}

// The old member is found by name alone, so a bool can take the place of a string. "w" then comes
// first.
TEST(PayloadValues, ReplacingAnAttributeOfAnotherKind) {
  Payload p;
  orvane_payload_set_string(p, "v", "text");
  orvane_payload_set_int(p, "w", 2);
  orvane_payload_set_bool(p, "V", true);
  EXPECT_EQ(p.text(), "{\n\t\"w\":\t2,\n\t\"V\":\ttrue\n}");
}

// Parsing keeps both members although their names differ only in case. Setting "a" to 3 removes
// the first match, {"a": 1}, and appends the new one, which leaves "A": 2 in front. A later read
// of "a" therefore returns 2, not the 3 just written.
TEST(PayloadValues, FirstOfTwoReceivedMembersWinsAndOnlyItIsReplaced) {
  Payload p("{\"a\": 1, \"A\": 2}");
  int value = 0;
  ASSERT_EQ(orvane_payload_get_int(p, "a", &value), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(orvane_payload_set_int(p, "a", 3), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(p.text(), "{\n\t\"A\":\t2,\n\t\"a\":\t3\n}");
  ASSERT_EQ(orvane_payload_get_int(p, "a", &value), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(value, 2);  // the older, second member is the first match now
}

// What each getter should return for one member of the parsed text.
struct KindCase {
  const char* name;
  int as_int;
  double as_double;
  bool as_bool;
  // No value means the getter stores a null pointer, which is not the same as an empty string.
  std::optional<std::string> as_string;
};

// Every getter reads whatever member carries the name, without testing its kind.
TEST(PayloadValues, GettersReadEveryKindOfMember) {
  // Parsed from text because null, an array and an object are wanted next to the plain values.
  Payload p(
      "{\"frac\": 3.9, \"negfrac\": -3.9, \"big\": 1e12, \"small\": -1e12, \"one\": 1,"
      " \"str\": \"12\", \"empty\": \"\", \"yes\": true, \"no\": false, \"nul\": null,"
      " \"arr\": [1], \"obj\": {\"x\": 1}}");
  // Integers are cut toward zero and held within the range of int: 3.9 gives 3, -3.9 gives -3, and
  // 1e12 gives 2147483647. A true member reads as 1 through the int getter but as 0.0 through the
  // double getter, since cJSON fills only its integer field for true.
  const KindCase cases[] = {
      {"frac", 3, 3.9, false, std::nullopt},
      {"negfrac", -3, -3.9, false, std::nullopt},
      {"big", 2147483647, 1e12, false, std::nullopt},
      {"small", -2147483647 - 1, -1e12, false, std::nullopt},
      {"one", 1, 1.0, false, std::nullopt},  // a number, even 1, is not true
      {"str", 0, 0.0, false, std::string("12")},
      {"empty", 0, 0.0, false, std::string("")},
      {"yes", 1, 0.0, true, std::nullopt},
      {"no", 0, 0.0, false, std::nullopt},
      {"nul", 0, 0.0, false, std::nullopt},
      {"arr", 0, 0.0, false, std::nullopt},
      {"obj", 0, 0.0, false, std::nullopt},
  };
  LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // None of these start values is an expected result, and b starts as the opposite of the
    // expected one, so a getter that returned success without storing would be noticed.
    int i = -7;
    double d = -7.0;
    bool b = !c.as_bool;
    char* s = reinterpret_cast<char*>(&i);  // a value the getter must overwrite
    ASSERT_EQ(orvane_payload_get_int(p, c.name, &i), ORVANE_RESOURCE_ERROR_NONE);
    ASSERT_EQ(orvane_payload_get_double(p, c.name, &d), ORVANE_RESOURCE_ERROR_NONE);
    ASSERT_EQ(orvane_payload_get_bool(p, c.name, &b), ORVANE_RESOURCE_ERROR_NONE);
    // Returns success for a member that is not a string too; the caller has to test the pointer
    // and not just the code.
    ASSERT_EQ(orvane_payload_get_string(p, c.name, &s), ORVANE_RESOURCE_ERROR_NONE);
    EXPECT_EQ(i, c.as_int);
    EXPECT_DOUBLE_EQ(d, c.as_double);
    EXPECT_EQ(b, c.as_bool);
    if (c.as_string) {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(std::string(s), *c.as_string);
    } else {
      EXPECT_EQ(s, nullptr);
    }
    // The copy belongs to the caller. For the other kinds s is null, which free accepts.
    std::free(s);
  }
  // Reading a member as another kind is not an error and leaves no line.
  EXPECT_TRUE(log.lines().empty()) << log.dump();
}

// The setter has to produce the same integer form as the parser: cut toward zero and clamped at
// both ends. 2147483647.0 is the upper limit itself and passes unchanged, and -0.5 becomes 0.
TEST(PayloadValues, IntegerViewOfDoublesSetByTheApplication) {
  const struct {
    double value;
    int as_int;
  } cases[] = {{3.9, 3}, {-3.9, -3}, {1e12, 2147483647}, {-1e12, -2147483647 - 1},
               {2147483647.0, 2147483647}, {-0.5, 0}};
  for (const auto& c : cases) {
    Payload p;
    ASSERT_EQ(orvane_payload_set_double(p, "d", c.value), ORVANE_RESOURCE_ERROR_NONE);
    int i = 42;
    ASSERT_EQ(orvane_payload_get_int(p, "d", &i), ORVANE_RESOURCE_ERROR_NONE);
    EXPECT_EQ(i, c.as_int) << c.value;
  }
}

// Writing into the returned text must not reach the payload. After the first copy becomes "Xbc", a
// second read still gives "abc", and each copy is freed on its own.
TEST(PayloadValues, StringGetterHandsOutACopy) {
  Payload p;
  orvane_payload_set_string(p, "s", "abc");
  char* s = nullptr;
  ASSERT_EQ(orvane_payload_get_string(p, "s", &s), ORVANE_RESOURCE_ERROR_NONE);
  s[0] = 'X';
  char* again = nullptr;
  ASSERT_EQ(orvane_payload_get_string(p, "s", &again), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_STREQ(again, "abc");
  EXPECT_NE(s, again);
  std::free(s);
  std::free(again);
}

TEST(PayloadValues, SetObjectMovesTheTreeAndTheHandleBecomesAView) {
  Payload parent;
  orvane_payload_set_int(parent, "a", 1);
  Payload child;
  orvane_payload_set_string(child, "x", "y");
  // From here child no longer destroys anything; parent takes over the tree in the next call.
  orvane_payload_h view = child.moved();
  ASSERT_EQ(orvane_payload_set_object(parent, "child", view), ORVANE_RESOURCE_ERROR_NONE);
  // Writes through the former owner land inside the parent.
  ASSERT_EQ(orvane_payload_set_int(view, "z", 2), ORVANE_RESOURCE_ERROR_NONE);
  // Drops the record only. The text below still has the whole nested object, including the "z"
  // written through the view.
  EXPECT_EQ(orvane_payload_release_object(view), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(parent.text(),
            "{\n\t\"a\":\t1,\n\t\"child\":\t{\n\t\t\"x\":\t\"y\",\n\t\t\"z\":\t2\n\t}\n}");
}

// Each get_object call gives a handle of its own onto a node inside p, so a write through inner
// changes p directly. The nested object is edited where it stands: "outer" stays ahead of "after",
// whereas setting "outer" again would have moved it last.
TEST(PayloadValues, ViewFromGetObjectWritesIntoTheNestedObject) {
  Payload p("{\"outer\": {\"inner\": {\"n\": 1}}, \"after\": 0}");
  orvane_payload_h outer = nullptr;
  ASSERT_EQ(orvane_payload_get_object(p, "OUTER", &outer), ORVANE_RESOURCE_ERROR_NONE);
  orvane_payload_h inner = nullptr;
  ASSERT_EQ(orvane_payload_get_object(outer, "inner", &inner), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_NE(inner, outer);
  ASSERT_EQ(orvane_payload_set_string(inner, "s", "new"), ORVANE_RESOURCE_ERROR_NONE);
  int n = 0;
  ASSERT_EQ(orvane_payload_get_int(inner, "n", &n), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(n, 1);
  // Each view has its own record and needs its own release; the nodes stay with p.
  EXPECT_EQ(orvane_payload_release_object(inner), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_payload_release_object(outer), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(p.text(),
            "{\n\t\"outer\":\t{\n\t\t\"inner\":\t{\n\t\t\t\"n\":\t1,\n\t\t\t\"s\":\t\"new\"\n"
            "\t\t}\n\t},\n\t\"after\":\t0\n}");
}

// get_object does not test the member's kind, so it hands out a view even of a number. Lookups
// search the children of that node and not the node itself, so "n" is not found although it is the
// node's own name.
TEST(PayloadValues, ViewOfANumberFindsNoAttributes) {
  Payload p;
  orvane_payload_set_int(p, "n", 5);
  orvane_payload_h view = nullptr;
  ASSERT_EQ(orvane_payload_get_object(p, "n", &view), ORVANE_RESOURCE_ERROR_NONE);
  LogCapture log;
  int value = 0;
  EXPECT_EQ(orvane_payload_get_int(view, "n", &value), ORVANE_RESOURCE_ERROR_NO_DATA);
  ExpectPayloadError(log, "orvane_payload_get_int", "item is NULL\n");
  // The number belongs to p and must survive the release of its view.
  orvane_payload_release_object(view);
  EXPECT_EQ(p.text(), "{\n\t\"n\":\t5\n}");
}

// Bytes are stored as base64 text. The first three, 00 ff 10, split into the six-bit values 0, 15,
// 60 and 16, which gives "AP8Q". The data contains zero bytes, so the length has to come from the
// argument and not from a terminator.
TEST(PayloadValues, ByteStringsRoundTripThroughText) {
  const unsigned char bytes[] = {0x00, 0xff, 0x10, 'a', 0x00, 0x80, 0x7f};
  Payload p;
  ASSERT_EQ(orvane_payload_set_byte_string(p, "b", bytes, 3), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(p.text(), "{\n\t\"b\":\t\"AP8Q\"\n}");
  // "B" replaces "b". Seven bytes make two full groups and one single byte, hence twelve
  // characters ending in "==".
  ASSERT_EQ(orvane_payload_set_byte_string(p, "B", bytes, sizeof bytes), ORVANE_RESOURCE_ERROR_NONE);
  const std::string text = p.text();
  EXPECT_EQ(text, "{\n\t\"B\":\t\"AP8QYQCAfw==\"\n}");

  // Going through a second payload shows that the printed text alone is enough to restore the
  // bytes.
  Payload parsed(text.c_str());
  unsigned char* out = nullptr;
  unsigned int length = 0;
  ASSERT_EQ(orvane_payload_get_byte_string(parsed, "b", &out, &length), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(length, sizeof bytes);
  EXPECT_EQ(std::memcmp(out, bytes, sizeof bytes), 0);
  // This buffer is released with g_free, while the text from the string getter takes free.
  g_free(out);
}

// An empty text counts as data: the call succeeds with length 0 and still hands out a buffer that
// has to be released.
TEST(PayloadValues, ByteStringOfAnEmptyTextIsAnEmptyBuffer) {
  Payload p("{\"e\": \"\"}");
  unsigned char* out = nullptr;
  unsigned int length = 99;
  ASSERT_EQ(orvane_payload_get_byte_string(p, "e", &out, &length), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_NE(out, nullptr);
  EXPECT_EQ(length, 0u);
  g_free(out);
}

// The member exists but has no text to decode. The code is the same as for an absent member, but
// no line is logged, and both outputs are reset to null and 0.
TEST(PayloadValues, ByteStringOfAMemberWithoutTextIsNoDataWithoutALine) {
  Payload p("{\"n\": 12}");
  LogCapture log;
  unsigned char sentinel = 0;
  // Points at a local so the reset to null is visible; the test would fail if the old address
  // stayed.
  unsigned char* out = &sentinel;
  unsigned int length = 99;
  EXPECT_EQ(orvane_payload_get_byte_string(p, "n", &out, &length), ORVANE_RESOURCE_ERROR_NO_DATA);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(log.lines().empty()) << log.dump();
}

// A request body that was not JSON: nothing is there to read or to write.
TEST(PayloadValues, PayloadWithoutATree) {
  // A failed parse still yields a handle, only its root is null.
  Payload p("not json");
  ASSERT_NE(p.get(), nullptr);
  EXPECT_EQ(orvane::payload_root(p), nullptr);
  EXPECT_EQ(p.text(), "<null>");

  LogCapture log;
  const unsigned char bytes[] = {1};
  // Setters accept such a payload and report success, yet they store nothing and do not create a
  // root. Success alone therefore does not prove that a value was written.
  EXPECT_EQ(orvane_payload_set_int(p, "a", 1), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_payload_set_bool(p, "a", true), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_payload_set_double(p, "a", 1.5), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_payload_set_string(p, "a", "s"), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_payload_set_byte_string(p, "a", bytes, 1), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane::payload_root(p), nullptr);
  EXPECT_TRUE(log.lines().empty()) << log.dump();

  // The given payload keeps its tree: nothing took it.
  Payload child;
  // Success here does not mean the tree was taken either. child remains the owner, and its
  // destructor frees the tree.
  EXPECT_EQ(orvane_payload_set_object(p, "o", child), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(child.text(), "{\n}");

  // Getters do report the missing tree, exactly as they report an absent name. The lambdas check
  // the code alone, so their locals are never read.
  const std::vector<std::pair<std::string, std::function<int()>>> getters = {
      {"orvane_payload_get_int", [&] { int v; return orvane_payload_get_int(p, "a", &v); }},
      {"orvane_payload_get_bool", [&] { bool v; return orvane_payload_get_bool(p, "a", &v); }},
      {"orvane_payload_get_double", [&] { double v; return orvane_payload_get_double(p, "a", &v); }},
      {"orvane_payload_get_string", [&] { char* v; return orvane_payload_get_string(p, "a", &v); }},
      {"orvane_payload_get_object",
       [&] { orvane_payload_h v; return orvane_payload_get_object(p, "a", &v); }},
      {"orvane_payload_get_byte_string",
       [&] {
         unsigned char* v;
         unsigned int n;
         return orvane_payload_get_byte_string(p, "a", &v, &n);
       }},
  };
  for (const auto& [func, call] : getters) {
    // Removes the previous getter's line, since exactly one is expected for each call.
    log.clear();
    EXPECT_EQ(call(), ORVANE_RESOURCE_ERROR_NO_DATA) << func;
    ExpectPayloadError(log, func, "item is NULL\n");
  }
}

// An object that is cut off after its brace cannot be parsed, so destroy has only the record to
// free and must still report success. Printing a null handle gives null as well.
TEST(PayloadValues, DestroyFreesAPayloadWithoutATree) {
  orvane_payload_h p = orvane::payload_from_text("{");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(orvane_payload_destroy(p), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane::payload_print(nullptr), nullptr);
}

// One failing call with the code and the error line it has to produce.
struct FailureRow {
  std::string func;
  std::function<int()> call;
  int rc;
  std::string rest;  // the line after "unit : func(N) > "
};

// Every refusal: its code, its one line, and an unchanged payload.
TEST(PayloadValues, FailureRows) {
  // Both members are the targets of the refused setters below, so a setter that removed the old
  // value before checking its arguments would change the text.
  Payload p;
  orvane_payload_set_string(p, "keep", "me");
  orvane_payload_set_byte_string(p, "bytes", reinterpret_cast<const unsigned char*>("x"), 1);
  const std::string before = p.text();
  orvane_payload_h h = p;
  const std::string hp = Ptr(h);
  const unsigned char bytes[] = {1, 2};
  // Targets for the getters. Their addresses appear in the expected lines, so they have to be the
  // very variables the lambdas pass.
  int i;
  bool b;
  double d;
  char* s;
  orvane_payload_h o;
  unsigned char* u;
  unsigned int n;
  const std::string nil = "(nil)";
  const std::string pi = Ptr(&i);
  // The rows cover missing arguments first and absent names after them. The null forms follow
  // glibc's printf, which prints "(nil)" for a pointer and "(null)" for a string. Spacing is
  // compared exactly: the byte string getter has "value = [" where the other getters have
  // "value=[". A zero length gets a line of its own that names only the length.
  const std::vector<FailureRow> rows = {
      {"orvane_payload_create", [] { return orvane_payload_create(nullptr); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "payload address is NULL\n"},
      {"orvane_payload_destroy", [] { return orvane_payload_destroy(nullptr); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "payload is NULL\n"},
      {"orvane_payload_release_object", [] { return orvane_payload_release_object(nullptr); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "payload is NULL\n"},
      {"orvane_payload_set_int", [] { return orvane_payload_set_int(nullptr, "keep", 1); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "payload = [(nil)], attr_name=[keep]\n"},
      {"orvane_payload_set_bool", [&] { return orvane_payload_set_bool(h, nullptr, true); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "payload = [" + hp + "], attr_name=[(null)]\n"},
      {"orvane_payload_set_double", [&] { return orvane_payload_set_double(nullptr, nullptr, 1); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "payload = [(nil)], attr_name=[(null)]\n"},
      {"orvane_payload_set_string", [&] { return orvane_payload_set_string(h, "keep", nullptr); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [" + hp + "], attr_name=[keep], array=[(nil)]\n"},
      {"orvane_payload_set_object", [&] { return orvane_payload_set_object(h, "keep", nullptr); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [" + hp + "], attr_name=[keep], array=[(nil)]\n"},
      {"orvane_payload_set_byte_string",
       [&] { return orvane_payload_set_byte_string(h, "bytes", nullptr, 2); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [" + hp + "], attr_name=[bytes], value=[(nil)]\n"},
      {"orvane_payload_set_byte_string",
       [&] { return orvane_payload_set_byte_string(h, "bytes", bytes, 0); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER, "length = [0]\n"},
      {"orvane_payload_get_int", [&] { return orvane_payload_get_int(nullptr, "keep", &i); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [(nil)], attr_name=[keep], value=[" + pi + "]\n"},
      {"orvane_payload_get_bool", [&] { return orvane_payload_get_bool(h, nullptr, &b); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [" + hp + "], attr_name=[(null)], value=[" + Ptr(&b) + "]\n"},
      {"orvane_payload_get_double", [&] { return orvane_payload_get_double(h, "keep", nullptr); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [" + hp + "], attr_name=[keep], value=[(nil)]\n"},
      {"orvane_payload_get_string", [&] { return orvane_payload_get_string(h, "keep", nullptr); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [" + hp + "], attr_name=[keep], value=[(nil)]\n"},
      {"orvane_payload_get_object", [&] { return orvane_payload_get_object(h, "keep", nullptr); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [" + hp + "], attr_name=[keep], value=[(nil)]\n"},
      {"orvane_payload_get_byte_string",
       [&] { return orvane_payload_get_byte_string(h, "bytes", &u, nullptr); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [" + hp + "], attr_name=[bytes], value = [" + Ptr(&u) + "], length = [(nil)]\n"},
      {"orvane_payload_get_byte_string",
       [&] { return orvane_payload_get_byte_string(nullptr, nullptr, nullptr, &n); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [(nil)], attr_name=[(null)], value = [(nil)], length = [" + Ptr(&n) + "]\n"},
      {"orvane_payload_get_int", [&] { return orvane_payload_get_int(h, "absent", &i); },
       ORVANE_RESOURCE_ERROR_NO_DATA, "item is NULL\n"},
      {"orvane_payload_get_bool", [&] { return orvane_payload_get_bool(h, "absent", &b); },
       ORVANE_RESOURCE_ERROR_NO_DATA, "item is NULL\n"},
      {"orvane_payload_get_double", [&] { return orvane_payload_get_double(h, "absent", &d); },
       ORVANE_RESOURCE_ERROR_NO_DATA, "item is NULL\n"},
      {"orvane_payload_get_string", [&] { return orvane_payload_get_string(h, "absent", &s); },
       ORVANE_RESOURCE_ERROR_NO_DATA, "item is NULL\n"},
      {"orvane_payload_get_object", [&] { return orvane_payload_get_object(h, "absent", &o); },
       ORVANE_RESOURCE_ERROR_NO_DATA, "item is NULL\n"},
      {"orvane_payload_get_byte_string",
       [&] { return orvane_payload_get_byte_string(h, "absent", &u, &n); },
       ORVANE_RESOURCE_ERROR_NO_DATA, "item is NULL\n"},
  };
  for (const auto& row : rows) {
    // Several rows share a function, so the trace needs the expected line as well to tell them
    // apart.
    SCOPED_TRACE(row.func + " > " + row.rest);
    LogCapture log;
    // Set again for each row so that a write by an earlier call cannot hide or cause a mismatch in
    // this one.
    i = 17;
    EXPECT_EQ(row.call(), row.rc);
    ExpectPayloadError(log, row.func, row.rest);
    EXPECT_EQ(i, 17);  // out-parameters are written only on success
    // Compared after every row, so the first call that alters the payload is the one reported.
    EXPECT_EQ(p.text(), before);
  }
}

}  // namespace
