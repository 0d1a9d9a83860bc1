// Collection links under "links": placement, replacement by URI, views into
// links, "links" replaced by ordinary setters, and a received array there.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "log_capture.hh"
#include "payload_test_util.hh"

namespace {

using orvane_test::ExpectPayloadError;
using orvane_test::IntPayload;
using orvane_test::LogCapture;
using orvane_test::Payload;
using orvane_test::Ptr;

// The table is created by the first link, after "a". "b" is set later and lands behind it, and the
// second link then joins the existing table, so the order stays "a", "links", "b".
TEST(PayloadLinks, FirstLinkPutsTheTableLastAndLaterLinksGoInsideIt) {
  Payload p;
  orvane_payload_set_int(p, "a", 1);
  orvane_payload_h one = IntPayload("x", 1);
  orvane_payload_h two = IntPayload("y", 2);
  ASSERT_EQ(orvane_payload_add_collection_object(p, "/res/1", one), ORVANE_RESOURCE_ERROR_NONE);
  orvane_payload_set_int(p, "b", 2);
  ASSERT_EQ(orvane_payload_add_collection_object(p, "/res/2", two), ORVANE_RESOURCE_ERROR_NONE);
  // The former owner is a view: what is written through it shows in the table.
  orvane_payload_set_string(one, "late", "yes");
  // Adding moved the item into p's tree and left the handle a view, so it is released here and not
  // destroyed as an owner would be.
  orvane_payload_release_object(one);
  orvane_payload_release_object(two);
  EXPECT_EQ(p.text(),
            "{\n\t\"a\":\t1,\n\t\"links\":\t{\n\t\t\"/res/1\":\t{\n\t\t\t\"x\":\t1,\n"
            "\t\t\t\"late\":\t\"yes\"\n\t\t},\n\t\t\"/res/2\":\t{\n\t\t\t\"y\":\t2\n\t\t}\n\t},\n"
            "\t\"b\":\t2\n}");
}

// "/A" matches "/a", so the old link is removed and the new one appended under its own spelling.
// That is why "/other", added second, now prints first.
TEST(PayloadLinks, SameUriInAnyCaseReplacesTheLink) {
  Payload p;
  orvane_payload_h first = IntPayload("v", 1);
  orvane_payload_h other = IntPayload("w", 0);
  orvane_payload_h second = IntPayload("v", 2);
  orvane_payload_add_collection_object(p, "/a", first);
  orvane_payload_add_collection_object(p, "/other", other);
  ASSERT_EQ(orvane_payload_add_collection_object(p, "/A", second), ORVANE_RESOURCE_ERROR_NONE);
  // first's item is gone with the old link: its view may only be released.
  for (orvane_payload_h view : {first, other, second}) orvane_payload_release_object(view);
  EXPECT_EQ(p.text(),
            "{\n\t\"links\":\t{\n\t\t\"/other\":\t{\n\t\t\t\"w\":\t0\n\t\t},\n"
            "\t\t\"/A\":\t{\n\t\t\t\"v\":\t2\n\t\t}\n\t}\n}");
}

TEST(PayloadLinks, ViewOfALinkReadsAndWritesInPlace) {
  Payload p;
  orvane_payload_h link = IntPayload("n", 5);
  const int ints[] = {1, 2};
  // Set while link still owns its item, so the list moves into the table along with "n".
  orvane_payload_set_int_array(link, "list", ints, 2);
  orvane_payload_add_collection_object(p, "/x", link);
  orvane_payload_release_object(link);

  orvane_payload_h view = nullptr;
  // The URI is matched without regard to letter case: "/X" finds the link stored as "/x".
  ASSERT_EQ(orvane_payload_get_collection_object(p, "/X", &view), ORVANE_RESOURCE_ERROR_NONE);
  int n = 0;
  ASSERT_EQ(orvane_payload_get_int(view, "n", &n), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(n, 5);
  int* got = nullptr;
  unsigned int count = 0;
  ASSERT_EQ(orvane_payload_get_int_array(view, "list", &got, &count), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(count, 2u);
  // The integers come in an array of their own, which is released apart from the view.
  orvane_payload_release_int_array(got);
  // Replacing removes the old "n" and appends the new one, so "list" prints first afterwards
  // although "n" was set before it.
  orvane_payload_set_bool(view, "n", true);
  orvane_payload_release_object(view);
  EXPECT_EQ(p.text(),
            "{\n\t\"links\":\t{\n\t\t\"/x\":\t{\n\t\t\t\"list\":\t[1, 2],\n\t\t\t\"n\":\ttrue\n"
            "\t\t}\n\t}\n}");

  // "links" is an ordinary attribute too: a view of the whole table.
  orvane_payload_h table = nullptr;
  ASSERT_EQ(orvane_payload_get_object(p, "Links", &table), ORVANE_RESOURCE_ERROR_NONE);
  orvane_payload_h inner = nullptr;
  // Inside the table a URI is a plain member name, so the ordinary getter reaches the same link as
  // the collection getter.
  ASSERT_EQ(orvane_payload_get_object(table, "/x", &inner), ORVANE_RESOURCE_ERROR_NONE);
  bool on = false;
  // Reads the true that was written through the earlier, already released view: both views refer
  // to the one item in p's tree.
  ASSERT_EQ(orvane_payload_get_bool(inner, "n", &on), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_TRUE(on);
  orvane_payload_release_object(inner);
  orvane_payload_release_object(table);
}

TEST(PayloadLinks, AnOrdinarySetterReplacesTheWholeTable) {
  Payload p;
  orvane_payload_h link = IntPayload("n", 1);
  orvane_payload_add_collection_object(p, "/x", link);
  orvane_payload_release_object(link);
  // The name matches "links" in any case, so the table goes with the link inside it, and the
  // number is stored under the new spelling.
  ASSERT_EQ(orvane_payload_set_int(p, "LINKS", 3), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(p.text(), "{\n\t\"LINKS\":\t3\n}");
  LogCapture log;
  orvane_payload_h view = nullptr;
  // The message tells two failures apart. "links" is found here, as a number without children, so
  // the URI lookup is what fails, with "item is NULL"; a payload with no "links" at all reports
  // "link_object is NULL".
  EXPECT_EQ(orvane_payload_get_collection_object(p, "/x", &view), ORVANE_RESOURCE_ERROR_NO_DATA);
  ExpectPayloadError(log, "orvane_payload_get_collection_object", "item is NULL\n");
}

TEST(PayloadLinks, AReceivedArrayUnderLinksTakesTheLinkAsOneMoreElement) {
  Payload p("{\"links\": [{\"href\": \"/r\"}]}");
  orvane_payload_h link = IntPayload("n", 1);
  // The link is appended to the array as it is to an object. Arrays print without keys, so "/new"
  // does not show in the text, yet the element keeps it and the lookup below finds it.
  ASSERT_EQ(orvane_payload_add_collection_object(p, "/new", link), ORVANE_RESOURCE_ERROR_NONE);
  orvane_payload_release_object(link);
  EXPECT_EQ(p.text(),
            "{\n\t\"links\":\t[{\n\t\t\t\"href\":\t\"/r\"\n\t\t}, {\n\t\t\t\"n\":\t1\n\t\t}]\n}");
  // Elements that came as text carry no key: only the added link is found.
  orvane_payload_h view = nullptr;
  ASSERT_EQ(orvane_payload_get_collection_object(p, "/new", &view), ORVANE_RESOURCE_ERROR_NONE);
  orvane_payload_release_object(view);
  LogCapture log;
  // "/r" is the value of "href" inside the received element, not a key of that element, so the
  // lookup misses it.
  EXPECT_EQ(orvane_payload_get_collection_object(p, "/r", &view), ORVANE_RESOURCE_ERROR_NO_DATA);
  ExpectPayloadError(log, "orvane_payload_get_collection_object", "item is NULL\n");
}

TEST(PayloadLinks, FailureRows) {
  // Three starting states: none has a tree but no "links", some holds one link under "/x", and
  // not_json has no tree. The first and the last fail with the same message.
  Payload none;
  Payload some;
  orvane_payload_h link = IntPayload("n", 1);
  orvane_payload_add_collection_object(some, "/x", link);
  orvane_payload_release_object(link);
  Payload not_json("nope");
  // Taken after the link is in place; each row compares against it to show that a refused call
  // changed nothing.
  const std::string before = some.text();
  orvane_payload_h sp = some;
  // Stays null through all rows, since a failing getter must not write it. One row also expects
  // the address of this variable in its message.
  orvane_payload_h view = nullptr;
  // A refused argument is logged together with the other arguments of the call, null or not, so
  // the expected text is built from the live handles. The added link is printed under the label
  // "array".
  const struct {
    std::string func;
    std::function<int()> call;
    int rc;
    std::string rest;
  } rows[] = {
      {"orvane_payload_add_collection_object",
       [&] { return orvane_payload_add_collection_object(nullptr, "/x", none); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [(nil)], resource_uri=[/x], array=[" + Ptr(none.get()) + "]\n"},
      {"orvane_payload_add_collection_object",
       [&] { return orvane_payload_add_collection_object(sp, nullptr, nullptr); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [" + Ptr(sp) + "], resource_uri=[(null)], array=[(nil)]\n"},
      {"orvane_payload_get_collection_object",
       [&] { return orvane_payload_get_collection_object(sp, "/x", nullptr); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [" + Ptr(sp) + "], resource_uri=[/x], value = [(nil)]\n"},
      {"orvane_payload_get_collection_object",
       [&] { return orvane_payload_get_collection_object(nullptr, nullptr, &view); },
       ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
       "payload = [(nil)], resource_uri=[(null)], value = [" + Ptr(&view) + "]\n"},
      {"orvane_payload_get_collection_object",
       [&] { return orvane_payload_get_collection_object(none, "/x", &view); },
       ORVANE_RESOURCE_ERROR_NO_DATA, "link_object is NULL\n"},
      {"orvane_payload_get_collection_object",
       [&] { return orvane_payload_get_collection_object(not_json, "/x", &view); },
       ORVANE_RESOURCE_ERROR_NO_DATA, "link_object is NULL\n"},
      {"orvane_payload_get_collection_object",
       [&] { return orvane_payload_get_collection_object(sp, "/y", &view); },
       ORVANE_RESOURCE_ERROR_NO_DATA, "item is NULL\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.func + " > " + row.rest);
    // A new capture for each row, so the error checked belongs to this row's call alone.
    LogCapture log;
    EXPECT_EQ(row.call(), row.rc);
    ExpectPayloadError(log, row.func, row.rest);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(some.text(), before);
    // The first row offers none as the link to a null payload. Its text still being an empty
    // object shows that the refused call did not take its item.
    EXPECT_EQ(none.text(), "{\n}");
  }
}

}  // namespace
