// Looking into a payload: the member walk (names and kinds, in order, for an
// object or a view of an array, stopping when asked), one member's kind as
// the getters find it, its text in both forms, and a deep copy, none of
// which logs a missing member.
#include <string>
#include <utility>
#include <vector>

#include "payload_test_util.hh"

namespace orvane_test {
namespace {

using Members = std::vector<std::pair<std::string, int>>;

// Gathers what the walk reports as name and kind pairs, in callback order. The size is compared
// after the append, so it is at least 1 and the default stop_after of 0 never matches: the walk
// runs to its end. With 2, the second callback returns false and two pairs come back.
Members Walk(orvane_payload_h p, std::size_t stop_after = 0) {
  struct State {
    Members seen;
    std::size_t stop_after;
  } state{{}, stop_after};
  auto step = [](const char* name, int kind, void* data) -> bool {
    auto* s = static_cast<State*>(data);
    // Elements of an array are reported with a null name, from which a std::string must not be
    // built, so a marker takes its place.
    s->seen.emplace_back(name ? name : "<null>", kind);
    return s->seen.size() != s->stop_after;
  };
  // ASSERT_EQ returns without a value and would not compile in a function that returns Members.
  // The expectation also covers a walk stopped early, which still has to report success.
  EXPECT_EQ(orvane_payload_foreach_member(p, step, &state), ORVANE_RESOURCE_ERROR_NONE);
  return state.seen;
}

// Each test gets a freshly parsed payload with a member of each kind. The log is constructed
// before SetUp runs, so a test that expects it empty covers the parsing too.
class PayloadInspect : public ::testing::Test {
 protected:
  void SetUp() override {
    p = orvane::payload_from_text(
        R"({"b":true,"f":false,"n":1.5,"s":"x","a":[1,"y",null],"o":{"k":1},"z":null})");
    ASSERT_NE(p, nullptr);
  }
  // Destroys whatever p holds at the end, so a test that destroys the payload itself must leave
  // another owner in p.
  void TearDown() override { orvane_payload_destroy(p); }
  orvane_payload_h p = nullptr;
  LogCapture log;
};

TEST_F(PayloadInspect, WalksMembersInOrderWithTheirKinds) {
  EXPECT_EQ(Walk(p), (Members{{"b", ORVANE_PAYLOAD_KIND_BOOL},
                              {"f", ORVANE_PAYLOAD_KIND_BOOL},
                              {"n", ORVANE_PAYLOAD_KIND_NUMBER},
                              {"s", ORVANE_PAYLOAD_KIND_STRING},
                              {"a", ORVANE_PAYLOAD_KIND_ARRAY},
                              {"o", ORVANE_PAYLOAD_KIND_OBJECT},
                              {"z", ORVANE_PAYLOAD_KIND_NULL}}));
  EXPECT_EQ(Walk(p, 2).size(), 2u);  // false stops the walk
  orvane_payload_h array = nullptr;
  // The object getter gives a view of a child of another kind too, which is how the array here and
  // the number below get walked. The view is released; the item stays with p.
  ASSERT_EQ(orvane_payload_get_object(p, "a", &array), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(Walk(array), (Members{{"<null>", ORVANE_PAYLOAD_KIND_NUMBER},
                                  {"<null>", ORVANE_PAYLOAD_KIND_STRING},
                                  {"<null>", ORVANE_PAYLOAD_KIND_NULL}}));
  orvane_payload_release_object(array);
  orvane_payload_h number = nullptr;
  ASSERT_EQ(orvane_payload_get_object(p, "n", &number), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_TRUE(Walk(number).empty());  // a value without children
  orvane_payload_release_object(number);
  // Text that does not parse still gives a handle, one without a tree. Walking it succeeds with no
  // callback, as Walk itself checks.
  orvane_payload_h no_tree = orvane::payload_from_text("not json");
  EXPECT_TRUE(Walk(no_tree).empty());
  orvane_payload_destroy(no_tree);
  EXPECT_EQ(log.lines().size(), 0u) << log.dump();
}

TEST_F(PayloadInspect, PrintsFormattedAsSentOrCompact) {
  orvane_payload_h o = nullptr;
  ASSERT_EQ(orvane_payload_get_object(p, "o", &o), ORVANE_RESOURCE_ERROR_NONE);
  char* text = nullptr;
  // The text is handed to the caller, who frees it with std::free; each successful call needs its
  // own free.
  ASSERT_EQ(orvane_payload_to_string(o, true, &text), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(std::string(text), Text(o));  // what a response would carry
  std::free(text);
  ASSERT_EQ(orvane_payload_to_string(o, false, &text), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_STREQ(text, "{\"k\":1}");
  std::free(text);
  orvane_payload_release_object(o);
  orvane_payload_h no_tree = orvane::payload_from_text(nullptr);
  // text still holds the freed pointer. Clearing it lets the check below show that a failed call
  // leaves the out-parameter alone.
  text = nullptr;
  EXPECT_EQ(orvane_payload_to_string(no_tree, true, &text), ORVANE_RESOURCE_ERROR_NO_DATA);
  EXPECT_EQ(text, nullptr);
  orvane_payload_destroy(no_tree);
}

TEST_F(PayloadInspect, ACloneIsDeepAndStandsAlone) {
  orvane_payload_h copy = nullptr;
  ASSERT_EQ(orvane_payload_clone(p, &copy), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(Text(copy), Text(p));
  // Changes the source after the copy was taken: p now holds 2 for "n", while the copy must still
  // read 1.5. A shared item would show the new value.
  ASSERT_EQ(orvane_payload_set_int(p, "n", 2), ORVANE_RESOURCE_ERROR_NONE);
  double n = 0;
  ASSERT_EQ(orvane_payload_get_double(copy, "n", &n), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(n, 1.5);
  orvane_payload_destroy(copy);
  // A view's item is copied alone; the copy outlives the tree it came from.
  orvane_payload_h o = nullptr;
  ASSERT_EQ(orvane_payload_get_object(p, "o", &o), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(orvane_payload_clone(o, &copy), ORVANE_RESOURCE_ERROR_NONE);
  orvane_payload_release_object(o);
  // The exchange puts a new payload into p before the old tree is destroyed, so TearDown destroys
  // the replacement and not the same handle twice. The copy is printed after both its view and its
  // source tree are gone.
  orvane_payload_destroy(std::exchange(p, orvane::payload_from_text("{}")));
  EXPECT_EQ(Text(copy), "{\n\t\"k\":\t1\n}");
  orvane_payload_destroy(copy);
}

// The member a getter would read, found the getters' way; a missing one is
// NO_DATA with nothing logged and the out-parameter as it was.
TEST_F(PayloadInspect, AMembersKindIsTheOneTheGettersFind) {
  const struct {
    const char* name;
    int rc;
    int kind;
  } cases[] = {
      {"b", ORVANE_RESOURCE_ERROR_NONE, ORVANE_PAYLOAD_KIND_BOOL},
      {"F", ORVANE_RESOURCE_ERROR_NONE, ORVANE_PAYLOAD_KIND_BOOL},  // any letter case
      {"n", ORVANE_RESOURCE_ERROR_NONE, ORVANE_PAYLOAD_KIND_NUMBER},
      {"S", ORVANE_RESOURCE_ERROR_NONE, ORVANE_PAYLOAD_KIND_STRING},
      {"a", ORVANE_RESOURCE_ERROR_NONE, ORVANE_PAYLOAD_KIND_ARRAY},
      {"o", ORVANE_RESOURCE_ERROR_NONE, ORVANE_PAYLOAD_KIND_OBJECT},
      {"z", ORVANE_RESOURCE_ERROR_NONE, ORVANE_PAYLOAD_KIND_NULL},
      {"missing", ORVANE_RESOURCE_ERROR_NO_DATA, -1},
      {"", ORVANE_RESOURCE_ERROR_NO_DATA, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at -1 again for each row, so the two NO_DATA rows prove that nothing was written and
    // a kind left by an earlier row cannot pass for a result.
    int kind = -1;
    EXPECT_EQ(orvane_payload_get_kind(p, c.name, &kind), c.rc);
    EXPECT_EQ(kind, c.kind);
  }
  orvane_payload_h array = nullptr, no_tree = orvane::payload_from_text("not json");
  ASSERT_EQ(orvane_payload_get_object(p, "a", &array), ORVANE_RESOURCE_ERROR_NONE);
  // Shared by the next two calls; a write by either one would show in the check that it is still
  // -1.
  int kind = -1;
  EXPECT_EQ(orvane_payload_get_kind(array, "a", &kind), ORVANE_RESOURCE_ERROR_NO_DATA);  // no names
  EXPECT_EQ(orvane_payload_get_kind(no_tree, "a", &kind), ORVANE_RESOURCE_ERROR_NO_DATA);
  EXPECT_EQ(kind, -1);
  orvane_payload_release_object(array);
  orvane_payload_destroy(no_tree);
  EXPECT_TRUE(log.lines().empty()) << log.dump();
}

TEST_F(PayloadInspect, NullArgumentsAreRefusedAndLogged) {
  // A usable callback, so that the null payload is what gets the first call refused.
  auto step = [](const char*, int, void*) -> bool { return true; };
  char* text = nullptr;
  orvane_payload_h copy = nullptr;
  EXPECT_EQ(orvane_payload_foreach_member(nullptr, step, nullptr),
            ORVANE_RESOURCE_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(orvane_payload_foreach_member(p, nullptr, nullptr),
            ORVANE_RESOURCE_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(orvane_payload_to_string(nullptr, true, &text), ORVANE_RESOURCE_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(orvane_payload_to_string(p, true, nullptr), ORVANE_RESOURCE_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(orvane_payload_clone(nullptr, &copy), ORVANE_RESOURCE_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(orvane_payload_clone(p, nullptr), ORVANE_RESOURCE_ERROR_INVALID_PARAMETER);
  int kind = 0;
  EXPECT_EQ(orvane_payload_get_kind(nullptr, "b", &kind), ORVANE_RESOURCE_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(orvane_payload_get_kind(p, nullptr, &kind), ORVANE_RESOURCE_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(orvane_payload_get_kind(p, "b", nullptr), ORVANE_RESOURCE_ERROR_INVALID_PARAMETER);
  // Two calls each for the walk, the printing and the copy and three for the kind make nine, with
  // one logged line per refusal.
  EXPECT_EQ(log.lines().size(), 9u) << log.dump();
}

}  // namespace
}  // namespace orvane_test
