// The C++ payload: every kind of attribute through its typed getter, the
// owning, viewing and borrowing handles, and the moves of trees.
#include <gtest/gtest.h>

#include <orvane/resource.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using orvane::errc;
using orvane::Payload;
using orvane::PayloadView;

Payload make() {
  auto p = Payload::create();
  EXPECT_TRUE(p) << p.error().message();
  return std::move(*p);
}

TEST(CppPayload, ScalarsComeBackThroughTheirGetters) {
  Payload p = make();
  ASSERT_FALSE(p.set_int("int", -2147483647 - 1));
  ASSERT_FALSE(p.set_double("double", 2.5e-3));
  ASSERT_FALSE(p.set_bool("bool", true));
  ASSERT_FALSE(p.set_string("string", std::string("h\xc3\xa9llo \"q\"")));

  EXPECT_EQ(p.get_int("int"), -2147483647 - 1);
  EXPECT_EQ(p.get_double("double"), 2.5e-3);
  EXPECT_EQ(p.get_bool("bool"), true);
  EXPECT_EQ(p.get_string("string"), "h\xc3\xa9llo \"q\"");
  // Names match in any letter case.
  EXPECT_EQ(p.get_int("INT"), -2147483647 - 1);
}

TEST(CppPayload, GettersGiveNothingForMissingOrTextlessMembers) {
  Payload p = make();
  ASSERT_FALSE(p.set_int("n", 7));
  EXPECT_EQ(p.get_int("absent"), std::nullopt);
  EXPECT_EQ(p.get_string("n"), std::nullopt);  // a number has no text
  EXPECT_EQ(p.get_bytes("n"), std::nullopt);
  EXPECT_EQ(p.get_int_array("n"), std::nullopt);  // no children
  EXPECT_FALSE(p.get_object("absent"));
  EXPECT_FALSE(p.get_link("/absent"));
  // Stricter than C: a number is no bool.
  EXPECT_EQ(p.get_bool("n"), std::nullopt);
}

TEST(CppPayload, ByteStringsKeepEveryByteValue) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  Payload p = make();
  ASSERT_FALSE(p.set_bytes("bytes", all));
  EXPECT_EQ(p.get_bytes("bytes"), all);
  ASSERT_FALSE(p.set_bytes("one", {0}));
  EXPECT_EQ(p.get_bytes("one"), std::vector<std::uint8_t>{0});
  // The C refusal of an empty byte string comes through.
  EXPECT_EQ(p.set_bytes("none", {}), errc::invalid_parameter);
  EXPECT_EQ(p.get_bytes("none"), std::nullopt);
}

TEST(CppPayload, ArraysOfEveryValueKindComeBackWhole) {
  Payload p = make();
  const std::vector<int> ints{1, -2, 3};
  const std::vector<bool> bools{false, true, true, false};
  const std::vector<double> doubles{0.5, -1e10, 3.0};
  const std::vector<std::string> strings{"a", "", "ccc"};
  ASSERT_FALSE(p.set_int_array("ints", ints));
  ASSERT_FALSE(p.set_bool_array("bools", bools));
  ASSERT_FALSE(p.set_double_array("doubles", doubles));
  ASSERT_FALSE(p.set_string_array("strings", strings));

  EXPECT_EQ(p.get_int_array("ints"), ints);
  EXPECT_EQ(p.get_bool_array("bools"), bools);
  EXPECT_EQ(p.get_double_array("doubles"), doubles);
  EXPECT_EQ(p.get_string_array("strings"), strings);
  // Elements of another kind give no array at all.
  EXPECT_EQ(p.get_string_array("ints"), std::nullopt);
  EXPECT_EQ(p.get_int_array("bools"), std::nullopt);
}

TEST(CppPayload, EmptyArraysAreRefusedAndLeaveTheMemberAlone) {
  Payload p = make();
  ASSERT_FALSE(p.set_int_array("a", {4}));
  EXPECT_EQ(p.set_int_array("a", {}), errc::invalid_parameter);
  EXPECT_EQ(p.set_bool_array("a", {}), errc::invalid_parameter);
  EXPECT_EQ(p.set_double_array("a", {}), errc::invalid_parameter);
  EXPECT_EQ(p.set_string_array("a", {}), errc::invalid_parameter);
  EXPECT_EQ(p.set_object_array("a", {}).error(), errc::invalid_parameter);
  EXPECT_EQ(p.get_int_array("a"), std::vector<int>{4});
}

TEST(CppPayload, SetObjectMovesTheTreeAndHandsBackAWorkingView) {
  Payload parent = make();
  Payload child = make();
  ASSERT_FALSE(child.set_int("level", 1));
  auto view = parent.set_object("child", std::move(child));
  ASSERT_TRUE(view) << view.error().message();
  EXPECT_FALSE(child);  // its tree belongs to the parent now

  // Writes through the view land in the parent's tree.
  ASSERT_FALSE(view->set_string("name", "inner"));
  auto again = parent.get_object("child");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get_int("level"), 1);
  EXPECT_EQ(again->get_string("name"), "inner");
}

TEST(CppPayload, RefusedMovesLeaveTheGivenPayloadOwningItsTree) {
  Payload parent = make();
  // A payload cannot be moved into itself: the C library refuses, and the
  // binding keeps the payload as it was (it is then destroyed whole).
  auto self = parent.set_object("me", std::move(parent));
  EXPECT_EQ(self.error(), errc::invalid_parameter);
  ASSERT_TRUE(parent);
  ASSERT_FALSE(parent.set_int("still", 1));

  Payload empty;  // holds nothing
  EXPECT_EQ(parent.set_object("x", std::move(empty)).error(), errc::invalid_parameter);
  EXPECT_EQ(empty.set_int("x", 1), errc::invalid_parameter);
  EXPECT_EQ(empty.get_int("x"), std::nullopt);
}

TEST(CppPayload, ObjectArraysMoveEveryElementAndReadBackAsViews) {
  Payload parent = make();
  std::vector<Payload> items;
  for (int i = 0; i < 3; ++i) {
    items.push_back(make());
    ASSERT_FALSE(items.back().set_int("i", i));
  }
  auto views = parent.set_object_array("items", std::move(items));
  ASSERT_TRUE(views) << views.error().message();
  ASSERT_EQ(views->size(), 3u);
  for (const Payload& moved : items) EXPECT_FALSE(moved);
  ASSERT_FALSE((*views)[1].set_bool("second", true));

  auto read = parent.get_object_array("items");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ((*read)[static_cast<std::size_t>(i)].get_int("i"), i);
  EXPECT_EQ((*read)[1].get_bool("second"), true);
  // Views of the same item outlive one another in any order.
  views->clear();
  EXPECT_EQ((*read)[2].get_int("i"), 2);
}

TEST(CppPayload, CollectionLinksAreKeyedByUriInAnyLetterCase) {
  Payload collection = make();
  Payload first = make();
  ASSERT_FALSE(first.set_int("v", 1));
  auto link = collection.add_link("/a/1", std::move(first));
  ASSERT_TRUE(link);
  ASSERT_FALSE(link->set_int("late", 9));  // filled after adding, through the view

  auto got = collection.get_link("/A/1");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->get_int("v"), 1);
  EXPECT_EQ(got->get_int("late"), 9);

  Payload replacement = make();
  ASSERT_FALSE(replacement.set_int("v", 2));
  ASSERT_TRUE(collection.add_link("/a/1", std::move(replacement)));
  EXPECT_EQ(collection.get_link("/a/1")->get_int("v"), 2);
  EXPECT_FALSE(collection.get_link("/a/2"));
  // The table is an ordinary member too.
  auto table = collection.get_object("links");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->get_object("/a/1")->get_int("v"), 2);
}

TEST(CppPayload, MovesTransferOwnershipExactlyOnce) {
  Payload a = make();
  ASSERT_FALSE(a.set_int("x", 1));
  Payload b = std::move(a);
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get_int("x"), 1);
  Payload c = make();
  c = std::move(b);  // c's own tree is destroyed here
  EXPECT_EQ(c.get_int("x"), 1);
  c = std::move(c);  // self-move keeps it
  EXPECT_EQ(c.get_int("x"), 1);

  auto view = c.get_object("x");
  ASSERT_TRUE(view);
  PayloadView moved = std::move(*view);
  EXPECT_FALSE(*view);
  EXPECT_TRUE(moved);

  // release() and adopt() hand the C handle over and back.
  orvane_payload_h raw = c.release();
  EXPECT_FALSE(c);
  Payload back = Payload::adopt(raw);
  EXPECT_EQ(back.get_int("x"), 1);
}

TEST(CppPayload, ARefBorrowsWithoutReleasing) {
  Payload p = make();
  ASSERT_FALSE(p.set_int("x", 1));
  {
    orvane::PayloadRef ref = p;
    ASSERT_FALSE(ref.set_int("y", 2));
    orvane::PayloadRef copy = ref;
    EXPECT_EQ(copy.get_int("x"), 1);
  }
  EXPECT_EQ(p.get_int("y"), 2);  // still there, still owned by p
}

TEST(CppErrors, CodesCarryTheLibrarysTextsAndCompareWithStdErrc) {
  struct Case {
    errc code;
    std::errc generic;  // std::errc{} when none matches
  };
  const Case cases[] = {
      {errc::invalid_parameter, std::errc::invalid_argument},
      {errc::out_of_memory, std::errc::not_enough_memory},
      {errc::permission_denied, std::errc::permission_denied},
      {errc::no_data, std::errc::no_message_available},
      {errc::operation_failed, std::errc{}},
      {errc::service_unavailable, std::errc{}},
      {errc::not_supported, std::errc{}},
  };
  for (const Case& c : cases) {
    std::error_code e = c.code;
    SCOPED_TRACE(e.value());
    EXPECT_EQ(e.category().name(), std::string("orvane-resource"));
    EXPECT_EQ(e.message(), orvane_resource_error_to_string(e.value()));
    EXPECT_NE(e.message(), "unknown error");
    if (c.generic != std::errc{}) {
      EXPECT_EQ(e, c.generic);
    } else {
      EXPECT_NE(e.default_error_condition().category(), std::generic_category());
    }
  }
  EXPECT_FALSE(std::error_code(errc::none));
}

TEST(CppErrors, ResultHoldsAValueOrAnError) {
  orvane::Result<int> good = 5;
  orvane::Result<int> bad = errc::no_data;
  EXPECT_TRUE(good);
  EXPECT_EQ(*good, 5);
  EXPECT_FALSE(good.error());
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error(), errc::no_data);
  EXPECT_THROW(bad.value(), std::system_error);
}

}  // namespace
