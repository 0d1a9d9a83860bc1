// Payload behaviour seen only through the public functions: replacement by
// every setter on received bodies, views that outlive their items, the
// releases, links in received bodies and payloads without a tree.
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "log_capture.hh"
#include "payload_test_util.hh"

namespace {

using orvane_test::ExpectPayloadError;
using orvane_test::IntPayload;
using orvane_test::LogCapture;
using orvane_test::Payload;
using orvane_test::Ptr;

struct SetterCase {
  const char* func;
  // Sets the attribute "key" on p; the elements it moves are released after.
  std::function<int(orvane_payload_h p, std::vector<orvane_payload_h>* moved)> set;
  const char* printed;  // how the new member prints
};

// Every setter removes only the first member its name matches, whatever the
// letter case, and appends the new member last under the caller's spelling.
TEST(PayloadConformance, EverySetterReplacesTheFirstMatchAndAppends) {
  static const int ints[] = {7};
  static const bool bools[] = {true};
  static const double doubles[] = {0.5};
  static const char* strings[] = {"s"};
  static const unsigned char bytes[] = {1};
  const std::vector<SetterCase> cases = {
      {"set_int", [](orvane_payload_h p, auto*) { return orvane_payload_set_int(p, "key", 7); }, "7"},
      {"set_bool", [](orvane_payload_h p, auto*) { return orvane_payload_set_bool(p, "key", true); },
       "true"},
      {"set_double",
       [](orvane_payload_h p, auto*) { return orvane_payload_set_double(p, "key", 0.5); }, "0.5"},
      {"set_string",
       [](orvane_payload_h p, auto*) { return orvane_payload_set_string(p, "key", "s"); }, "\"s\""},
      {"set_byte_string",
       [](orvane_payload_h p, auto*) { return orvane_payload_set_byte_string(p, "key", bytes, 1); },
       "\"AQ==\""},
      {"set_object",
       [](orvane_payload_h p, std::vector<orvane_payload_h>* moved) {
         moved->push_back(IntPayload("n", 7));
         return orvane_payload_set_object(p, "key", moved->back());
       },
       "{\n\t\t\"n\":\t7\n\t}"},
      {"set_int_array",
       [](orvane_payload_h p, auto*) { return orvane_payload_set_int_array(p, "key", ints, 1); },
       "[7]"},
      {"set_bool_array",
       [](orvane_payload_h p, auto*) { return orvane_payload_set_bool_array(p, "key", bools, 1); },
       "[true]"},
      {"set_double_array",
       [](orvane_payload_h p, auto*) {
         return orvane_payload_set_double_array(p, "key", doubles, 1);
       },
       "[0.5]"},
      {"set_string_array",
       [](orvane_payload_h p, auto*) {
         return orvane_payload_set_string_array(p, "key", strings, 1);
       },
       "[\"s\"]"},
      {"set_object_array",
       [](orvane_payload_h p, std::vector<orvane_payload_h>* moved) {
         moved->push_back(IntPayload("n", 7));
         return orvane_payload_set_object_array(p, "key", &moved->back(), 1);
       },
       "[{\n\t\t\t\"n\":\t7\n\t\t}]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.func);
    // The first "Key" holds a nested object, so replacing it frees a subtree.
    Payload p("{\"Key\": {\"deep\": [1, {\"x\": 2}]}, \"mid\": 1, \"KEY\": 2}");
    std::vector<orvane_payload_h> moved;
    LogCapture log;
    ASSERT_EQ(c.set(p, &moved), ORVANE_RESOURCE_ERROR_NONE);
    EXPECT_TRUE(log.lines().empty()) << log.dump();
    for (orvane_payload_h view : moved) orvane_payload_release_object(view);
    EXPECT_EQ(p.text(), std::string("{\n\t\"mid\":\t1,\n\t\"KEY\":\t2,\n\t\"key\":\t") +
                            c.printed + "\n}");
    // The older, second member is the first match now.
    int value = 0;
    ASSERT_EQ(orvane_payload_get_int(p, "key", &value), ORVANE_RESOURCE_ERROR_NONE);
    EXPECT_EQ(value, 2);
  }
}

struct Ending {
  const char* what;
  std::function<void(orvane_payload_h parent)> end;
};

// A view's item may be freed by a replacement above it or by the owner's
// destroy; the view is then only released, which must not touch the JSON.
TEST(PayloadConformance, ViewsOutliveTheirItemsAndAreStillReleased) {
  const std::vector<Ending> endings = {
      {"set_int over the holder", [](orvane_payload_h p) { orvane_payload_set_int(p, "OUTER", 1); }},
      {"set_object over the holder",
       [](orvane_payload_h p) {
         orvane_payload_h other = IntPayload("o", 1);
         orvane_payload_set_object(p, "outer", other);
         orvane_payload_release_object(other);
       }},
      {"set_string_array over the holder",
       [](orvane_payload_h p) {
         const char* texts[] = {"a"};
         orvane_payload_set_string_array(p, "Outer", texts, 1);
       }},
      {"destroy of the owner", [](orvane_payload_h p) { orvane_payload_destroy(p); }},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.what);
    orvane_payload_h parent =
        orvane::payload_from_text("{\"outer\": {\"inner\": {\"n\": 1}, \"list\": [{\"a\": 1}]}}");
    orvane_payload_h outer = nullptr;
    orvane_payload_h inner = nullptr;
    orvane_payload_h* elements = nullptr;
    unsigned int count = 0;
    ASSERT_EQ(orvane_payload_get_object(parent, "outer", &outer), ORVANE_RESOURCE_ERROR_NONE);
    ASSERT_EQ(orvane_payload_get_object(outer, "inner", &inner), ORVANE_RESOURCE_ERROR_NONE);
    ASSERT_EQ(orvane_payload_get_object_array(outer, "list", &elements, &count),
              ORVANE_RESOURCE_ERROR_NONE);
    e.end(parent);
    EXPECT_EQ(orvane_payload_release_object(inner), ORVANE_RESOURCE_ERROR_NONE);
    EXPECT_EQ(orvane_payload_release_object(outer), ORVANE_RESOURCE_ERROR_NONE);
    EXPECT_EQ(orvane_payload_release_object_array(elements, count), ORVANE_RESOURCE_ERROR_NONE);
    if (std::string(e.what) != "destroy of the owner") orvane_payload_destroy(parent);
  }
}

// Only the first length handles are looked at and moved; the rest stay the
// caller's, even a NULL one.
TEST(PayloadConformance, SetObjectArrayTakesOnlyTheFirstLengthElements) {
  Payload parent;
  orvane_payload_h a = IntPayload("a", 1);
  orvane_payload_h b = IntPayload("b", 2);
  orvane_payload_h c = IntPayload("c", 3);
  orvane_payload_h elements[] = {a, b, nullptr, c};
  ASSERT_EQ(orvane_payload_set_object_array(parent, "list", elements, 2),
            ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(parent.text(),
            "{\n\t\"list\":\t[{\n\t\t\t\"a\":\t1\n\t\t}, {\n\t\t\t\"b\":\t2\n\t\t}]\n}");
  EXPECT_EQ(orvane_test::Text(c), "{\n\t\"c\":\t3\n}");
  orvane_payload_release_object(a);
  orvane_payload_release_object(b);
  EXPECT_EQ(orvane_payload_destroy(c), ORVANE_RESOURCE_ERROR_NONE);  // still an owner
}

// The object getter hands out a view of every child, whatever its kind:
// object members in member order, and numbers that hold no attributes.
TEST(PayloadConformance, ObjectArrayOfAnObjectAndOfMixedKinds) {
  Payload p("{\"o\": {\"first\": {\"x\": 1}, \"second\": 2}, \"mix\": [3, {\"y\": 4}]}");
  orvane_payload_h* views = nullptr;
  unsigned int n = 0;
  ASSERT_EQ(orvane_payload_get_object_array(p, "O", &views, &n), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(n, 2u);
  int value = 0;
  ASSERT_EQ(orvane_payload_get_int(views[0], "x", &value), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(value, 1);
  {
    LogCapture log;
    EXPECT_EQ(orvane_payload_get_int(views[1], "x", &value), ORVANE_RESOURCE_ERROR_NO_DATA);
    ExpectPayloadError(log, "orvane_payload_get_int", "item is NULL\n");
  }
  ASSERT_EQ(orvane_payload_set_bool(views[0], "z", false), ORVANE_RESOURCE_ERROR_NONE);
  orvane_payload_release_object_array(views, n);

  ASSERT_EQ(orvane_payload_get_object_array(p, "mix", &views, &n), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(n, 2u);
  ASSERT_EQ(orvane_payload_get_int(views[1], "y", &value), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(value, 4);
  orvane_payload_release_object_array(views, n);
  EXPECT_EQ(p.text(),
            "{\n\t\"o\":\t{\n\t\t\"first\":\t{\n\t\t\t\"x\":\t1,\n\t\t\t\"z\":\tfalse\n\t\t},\n"
            "\t\t\"second\":\t2\n\t},\n\t\"mix\":\t[3, {\n\t\t\t\"y\":\t4\n\t\t}]\n}");
}

// The two releases with elements free the first length entries only: an
// entry past length is not the library's (here it is not even on the heap).
TEST(PayloadConformance, ReleasesFreeOnlyTheFirstLengthEntries) {
  static char not_heap[] = "static";
  auto** texts = static_cast<char**>(std::calloc(3, sizeof(char*)));
  texts[0] = strdup("heap");
  texts[2] = not_heap;
  EXPECT_EQ(orvane_payload_release_string_array(texts, 2), ORVANE_RESOURCE_ERROR_NONE);

  Payload p("{\"a\": [{}, {}]}");
  orvane_payload_h* views = nullptr;
  unsigned int n = 0;
  ASSERT_EQ(orvane_payload_get_object_array(p, "a", &views, &n), ORVANE_RESOURCE_ERROR_NONE);
  auto** wider = static_cast<orvane_payload_h*>(std::calloc(3, sizeof(orvane_payload_h)));
  wider[0] = views[1];
  wider[2] = reinterpret_cast<orvane_payload_h>(not_heap);
  orvane_payload_release_object(views[0]);
  std::free(views);
  EXPECT_EQ(orvane_payload_release_object_array(wider, 2), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(p.text(), "{\n\t\"a\":\t[{\n\t\t}, {\n\t\t}]\n}");
}

// Arguments are all tested before a length: a call wrong in both reports the
// argument line.
TEST(PayloadConformance, ArgumentsAreTestedBeforeTheLength) {
  Payload p;
  orvane_payload_h h = p;
  const int ints[] = {1};
  const struct {
    std::string func;
    std::function<int()> call;
    std::string rest;
  } rows[] = {
      {"orvane_payload_set_byte_string",
       [&] { return orvane_payload_set_byte_string(h, "b", nullptr, 0); },
       "payload = [" + Ptr(h) + "], attr_name=[b], value=[(nil)]\n"},
      {"orvane_payload_set_int_array", [&] { return orvane_payload_set_int_array(h, nullptr, ints, 0); },
       "payload = [" + Ptr(h) + "], attr_name=[(null)], array=[" + Ptr(ints) + "]\n"},
      {"orvane_payload_set_object_array",
       [&] { return orvane_payload_set_object_array(nullptr, "o", nullptr, 0); },
       "payload = [(nil)], attr_name=[o], array=[(nil)]\n"},
      {"orvane_payload_release_string_array",
       [] { return orvane_payload_release_string_array(nullptr, 0); }, "array is NULL\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.func);
    LogCapture log;
    EXPECT_EQ(row.call(), ORVANE_RESOURCE_ERROR_INVALID_PARAMETER);
    ExpectPayloadError(log, row.func, row.rest);
  }
  EXPECT_EQ(p.text(), "{\n}");
}

// Received byte strings are decoded as they are; a view reads them in place.
TEST(PayloadConformance, ReceivedByteStringsDecodeWithoutValidation) {
  Payload p("{\"o\": {\"b\": \"aGVsbG8=\"}, \"odd\": \"@@\"}");
  orvane_payload_h view = nullptr;
  ASSERT_EQ(orvane_payload_get_object(p, "o", &view), ORVANE_RESOURCE_ERROR_NONE);
  unsigned char* bytes = nullptr;
  unsigned int length = 0;
  ASSERT_EQ(orvane_payload_get_byte_string(view, "B", &bytes, &length), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(length, 5u);
  EXPECT_EQ(std::memcmp(bytes, "hello", 5), 0);
  g_free(bytes);
  orvane_payload_release_object(view);
  bytes = nullptr;
  EXPECT_EQ(orvane_payload_get_byte_string(p, "odd", &bytes, &length), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_NE(bytes, nullptr);
  EXPECT_EQ(length, 0u);  // no base64 letters: nothing decoded
  g_free(bytes);
}

// Links in a received body: "links" and the URIs are found whatever their
// case (first match), and a new link replaces the first match, last.
TEST(PayloadConformance, ReceivedLinkTables) {
  Payload p("{\"LINKS\": {\"/a\": {\"v\": 1}, \"/A\": {\"v\": 2}}, \"after\": 0}");
  orvane_payload_h view = nullptr;
  ASSERT_EQ(orvane_payload_get_collection_object(p, "/a", &view), ORVANE_RESOURCE_ERROR_NONE);
  int v = 0;
  ASSERT_EQ(orvane_payload_get_int(view, "v", &v), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(v, 1);
  orvane_payload_release_object(view);

  orvane_payload_h link = IntPayload("v", 3);
  ASSERT_EQ(orvane_payload_add_collection_object(p, "/a", link), ORVANE_RESOURCE_ERROR_NONE);
  orvane_payload_release_object(link);
  EXPECT_EQ(p.text(),
            "{\n\t\"LINKS\":\t{\n\t\t\"/A\":\t{\n\t\t\t\"v\":\t2\n\t\t},\n"
            "\t\t\"/a\":\t{\n\t\t\t\"v\":\t3\n\t\t}\n\t},\n\t\"after\":\t0\n}");
  ASSERT_EQ(orvane_payload_get_collection_object(p, "/a", &view), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(orvane_payload_get_int(view, "v", &v), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(v, 2);  // the received "/A" is the first match now
  orvane_payload_release_object(view);
}

// Whatever "links" holds takes the link: a table set as an ordinary object,
// a view's own table, and even a number, which prints without it.
TEST(PayloadConformance, LinksGoIntoWhateverHoldsTheName) {
  Payload p;
  orvane_payload_h table = IntPayload("t", 0);
  ASSERT_EQ(orvane_payload_set_object(p, "Links", table), ORVANE_RESOURCE_ERROR_NONE);
  orvane_payload_h link = IntPayload("l", 1);
  ASSERT_EQ(orvane_payload_add_collection_object(p, "/x", link), ORVANE_RESOURCE_ERROR_NONE);
  orvane_payload_release_object(link);
  // The link landed in the tree that table now views.
  orvane_payload_h found = nullptr;
  ASSERT_EQ(orvane_payload_get_object(table, "/x", &found), ORVANE_RESOURCE_ERROR_NONE);
  orvane_payload_release_object(found);
  orvane_payload_release_object(table);

  // A view gets a table of its own, inside the nested object.
  orvane_payload_h nested = IntPayload("n", 0);
  orvane_payload_set_object(p, "nested", nested);
  link = IntPayload("l", 2);
  ASSERT_EQ(orvane_payload_add_collection_object(nested, "/y", link), ORVANE_RESOURCE_ERROR_NONE);
  orvane_payload_release_object(link);
  orvane_payload_release_object(nested);
  EXPECT_EQ(p.text(),
            "{\n\t\"Links\":\t{\n\t\t\"t\":\t0,\n\t\t\"/x\":\t{\n\t\t\t\"l\":\t1\n\t\t}\n\t},\n"
            "\t\"nested\":\t{\n\t\t\"n\":\t0,\n\t\t\"links\":\t{\n\t\t\t\"/y\":\t{\n"
            "\t\t\t\t\"l\":\t2\n\t\t\t}\n\t\t}\n\t}\n}");

  Payload number("{\"links\": 5}");
  link = IntPayload("l", 3);
  ASSERT_EQ(orvane_payload_add_collection_object(number, "/z", link), ORVANE_RESOURCE_ERROR_NONE);
  orvane_payload_release_object(link);
  EXPECT_EQ(number.text(), "{\n\t\"links\":\t5\n}");
  ASSERT_EQ(orvane_payload_get_collection_object(number, "/z", &found), ORVANE_RESOURCE_ERROR_NONE);
  int l = 0;
  ASSERT_EQ(orvane_payload_get_int(found, "l", &l), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(l, 3);
  orvane_payload_release_object(found);
}

// A request body that was not JSON: the setters not covered elsewhere store
// and move nothing and succeed silently; every array getter finds nothing.
TEST(PayloadConformance, PayloadWithoutATree) {
  Payload p("{\"unterminated\": ");
  ASSERT_EQ(orvane::payload_root(p), nullptr);
  const bool bools[] = {true};
  const double doubles[] = {1.0};
  const char* strings[] = {"s"};
  orvane_payload_h link = IntPayload("l", 1);
  LogCapture log;
  EXPECT_EQ(orvane_payload_set_bool_array(p, "a", bools, 1), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_payload_set_double_array(p, "a", doubles, 1), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_payload_set_string_array(p, "a", strings, 1), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_payload_add_collection_object(p, "/l", link), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_TRUE(log.lines().empty()) << log.dump();
  EXPECT_EQ(orvane::payload_root(p), nullptr);
  EXPECT_EQ(orvane_test::Text(link), "{\n\t\"l\":\t1\n}");
  EXPECT_EQ(orvane_payload_destroy(link), ORVANE_RESOURCE_ERROR_NONE);  // not taken

  bool* gb = nullptr;
  double* gd = nullptr;
  char** gs = nullptr;
  orvane_payload_h* go = nullptr;
  unsigned int n = 0;
  const std::vector<std::pair<std::string, std::function<int()>>> getters = {
      {"orvane_payload_get_bool_array", [&] { return orvane_payload_get_bool_array(p, "a", &gb, &n); }},
      {"orvane_payload_get_double_array",
       [&] { return orvane_payload_get_double_array(p, "a", &gd, &n); }},
      {"orvane_payload_get_string_array",
       [&] { return orvane_payload_get_string_array(p, "a", &gs, &n); }},
      {"orvane_payload_get_object_array",
       [&] { return orvane_payload_get_object_array(p, "a", &go, &n); }},
  };
  for (const auto& [func, call] : getters) {
    log.clear();
    EXPECT_EQ(call(), ORVANE_RESOURCE_ERROR_NO_DATA) << func;
    ExpectPayloadError(log, func, "array_item is NULL\n");
  }
}

}  // namespace
