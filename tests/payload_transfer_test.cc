// Moving trees between payloads: what may be given and what is refused
// before either tree is touched.
#include <gtest/gtest.h>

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

// A parent with a nested object, a view into it, and a free-standing payload.
class Transfer : public ::testing::Test {
 protected:
  // Sets up parent_ as {"child": {"c": 1}}, view_ as the handle whose tree moved into it, and
  // free_ as {"f": 2}. The tests try to move these trees into one another, and after a refusal
  // ExpectUntouched compares both payloads with the state built here. The text of parent_ is
  // therefore taken last, once the child is linked.
  void SetUp() override {
    orvane_payload_h child = nullptr;
    ASSERT_EQ(orvane_payload_create(&child), ORVANE_RESOURCE_ERROR_NONE);
    orvane_payload_set_int(child, "c", 1);
    ASSERT_EQ(orvane_payload_set_object(parent_, "child", child), ORVANE_RESOURCE_ERROR_NONE);
    view_ = child;  // a view of parent_'s "child" now
    orvane_payload_set_int(free_, "f", 2);
    parent_text_ = parent_.text();
  }
  // Frees only the view's record. Its tree belongs to parent_, which is destroyed after TearDown
  // along with the fixture's other members.
  void TearDown() override { orvane_payload_release_object(view_); }

  // The refusal left both trees as they were.
  void ExpectUntouched() {
    EXPECT_EQ(parent_.text(), parent_text_);
    EXPECT_EQ(free_.text(), "{\n\t\"f\":\t2\n}");
    // The key lives in the linked node itself, so a call that renamed the tree before refusing it
    // would show up here.
    EXPECT_EQ(view_->root->string, std::string("child"));
  }

  Payload parent_;
  Payload free_;
  orvane_payload_h view_ = nullptr;
  std::string parent_text_;
};

// One refused call, with the function and text expected in its error line; what only labels the
// trace.
struct Refusal {
  const char* what;
  std::function<int()> call;
  std::string func;
  std::string rest;
};

// Linking any of these would free a tree twice or make a cycle.
TEST_F(Transfer, TreesThatCannotMoveAreRefused) {
  orvane_payload_h p = parent_;
  orvane_payload_h v = view_;
  orvane_payload_h f = free_;
  // Text that fails to parse gives a handle with a null root, so there is no tree to move.
  Payload no_tree("{oops");
  orvane_payload_h nt = no_tree;
  // The value printed is the pointer the caller passed: the payload for a single object, but the
  // address of the whole list for an array, not that of the bad element.
  const auto set_line = [](orvane_payload_h target, const char* name, const void* value) {
    return "payload = [" + Ptr(target) + "], attr_name=[" + name + "], array=[" + Ptr(value) + "]\n";
  };
  const auto link_line = [](orvane_payload_h target, const void* value) {
    return "payload = [" + Ptr(target) + "], resource_uri=[/u], array=[" + Ptr(value) + "]\n";
  };
  // In the two-element lists the valid f comes first. A setter that moved elements while still
  // checking them would already have taken f when it met the bad one, and the text of free_ would
  // betray it only if the whole list were not checked beforehand.
  orvane_payload_h self_list[] = {f, p};
  orvane_payload_h twice[] = {f, f};
  orvane_payload_h linked[] = {f, v};
  orvane_payload_h with_null[] = {f, nullptr};
  orvane_payload_h without_tree[] = {nt};
  // p contains v, so putting p below v would close a loop.
  orvane_payload_h ancestor[] = {p};
  const std::vector<Refusal> rows = {
      {"itself", [&] { return orvane_payload_set_object(p, "x", p); }, "orvane_payload_set_object",
       set_line(p, "x", p)},
      {"an ancestor of the target", [&] { return orvane_payload_set_object(v, "x", p); },
       "orvane_payload_set_object", set_line(v, "x", p)},
      {"a linked tree", [&] { return orvane_payload_set_object(f, "x", v); },
       "orvane_payload_set_object", set_line(f, "x", v)},
      {"a payload without a tree", [&] { return orvane_payload_set_object(f, "x", nt); },
       "orvane_payload_set_object", set_line(f, "x", nt)},
      {"the target among elements", [&] { return orvane_payload_set_object_array(p, "x", self_list, 2); },
       "orvane_payload_set_object_array", set_line(p, "x", self_list)},
      {"an ancestor among elements", [&] { return orvane_payload_set_object_array(v, "x", ancestor, 1); },
       "orvane_payload_set_object_array", set_line(v, "x", ancestor)},
      {"one element twice", [&] { return orvane_payload_set_object_array(p, "x", twice, 2); },
       "orvane_payload_set_object_array", set_line(p, "x", twice)},
      {"a linked element", [&] { return orvane_payload_set_object_array(p, "x", linked, 2); },
       "orvane_payload_set_object_array", set_line(p, "x", linked)},
      {"a NULL element", [&] { return orvane_payload_set_object_array(p, "x", with_null, 2); },
       "orvane_payload_set_object_array", set_line(p, "x", with_null)},
      {"an element without a tree", [&] { return orvane_payload_set_object_array(p, "x", without_tree, 1); },
       "orvane_payload_set_object_array", set_line(p, "x", without_tree)},
      {"a link to itself", [&] { return orvane_payload_add_collection_object(p, "/u", p); },
       "orvane_payload_add_collection_object", link_line(p, p)},
      {"a link to an ancestor", [&] { return orvane_payload_add_collection_object(v, "/u", p); },
       "orvane_payload_add_collection_object", link_line(v, p)},
      {"a linked tree as a link", [&] { return orvane_payload_add_collection_object(f, "/u", v); },
       "orvane_payload_add_collection_object", link_line(f, v)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A new capture for each row, because ExpectPayloadError wants exactly one line.
    LogCapture log;
    EXPECT_EQ(row.call(), ORVANE_RESOURCE_ERROR_INVALID_PARAMETER);
    ExpectPayloadError(log, row.func, row.rest);
    ExpectUntouched();
  }
}

// The null sits between valid texts, so the list has to be checked before the old "s" is replaced.
// A refused call must leave "s" at 0.
TEST_F(Transfer, ANullTextAmongStringsIsRefused) {
  orvane_payload_set_int(parent_, "s", 0);
  // parent_text_ was taken before "s" was added and no longer matches.
  const std::string before = parent_.text();
  const char* strings[] = {"a", nullptr, "c"};
  LogCapture log;
  EXPECT_EQ(orvane_payload_set_string_array(parent_, "s", strings, 3),
            ORVANE_RESOURCE_ERROR_INVALID_PARAMETER);
  ExpectPayloadError(log, "orvane_payload_set_string_array",
                     "payload = [" + Ptr(parent_.get()) + "], attr_name=[s], array=[" +
                         Ptr(strings) + "]\n");
  EXPECT_EQ(parent_.text(), before);
  // Only the first length texts are looked at.
  EXPECT_EQ(orvane_payload_set_string_array(parent_, "s", strings, 1), ORVANE_RESOURCE_ERROR_NONE);
}

// A view into the tree may receive a free-standing payload, and the view of a
// moved tree may take further trees.
TEST_F(Transfer, ViewsTakeFreeTreesAndMovedTreesTakeMore) {
  // moved() empties free_, so its destructor will not destroy a tree that parent_ is about to own.
  orvane_payload_h former = free_.moved();
  ASSERT_EQ(orvane_payload_set_object(view_, "deeper", former), ORVANE_RESOURCE_ERROR_NONE);
  Payload leaf;
  orvane_payload_set_int(leaf, "l", 3);
  orvane_payload_h leaves[] = {leaf.moved()};
  // former is a view by now, yet the array still lands in its tree, two levels below parent_.
  ASSERT_EQ(orvane_payload_set_object_array(former, "leaves", leaves, 1), ORVANE_RESOURCE_ERROR_NONE);
  // Releasing the records before printing shows that the trees live on in parent_.
  orvane_payload_release_object(leaves[0]);
  orvane_payload_release_object(former);
  // cJSON indents for the array as well as for the object in it, so "leaves" has three tabs and
  // "l" has five.
  EXPECT_EQ(parent_.text(),
            "{\n\t\"child\":\t{\n\t\t\"c\":\t1,\n\t\t\"deeper\":\t{\n\t\t\t\"f\":\t2,\n"
            "\t\t\t\"leaves\":\t[{\n\t\t\t\t\t\"l\":\t3\n\t\t\t\t}]\n\t\t}\n\t}\n}");
}

}  // namespace
