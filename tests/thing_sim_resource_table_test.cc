// The simulator's table of resources: its bounds per application and in all,
// and which states it lets go first.
#include <gtest/gtest.h>

#include <string>

#include "json_util.hh"
#include "resource_table.hh"

namespace {

using thingsim::Json;
using thingsim::ResourceTable;

// A payload whose text is about size bytes.
Json payload_of(std::size_t size) {
  // The wrapper {"v":""} takes 8 bytes unformatted, so size 20 gives 12 x's and 20 bytes in all. A
  // size below 8 still yields those 8 bytes.
  Json p(cJSON_CreateObject());
  cJSON_AddStringToObject(p.get(), "v", std::string(size > 8 ? size - 8 : 0, 'x').c_str());
  return p;
}

// The result points into list's own tree, so it must not be used after list is gone. Every element
// has to carry both app and uri, as they are read unchecked; the id is compared as a double
// because cJSON holds numbers that way.
const cJSON* entry(const Json& list, std::uint64_t app, const std::string& uri) {
  const cJSON* e = nullptr;
  cJSON_ArrayForEach(e, list.get()) {
    const cJSON* a = cJSON_GetObjectItemCaseSensitive(e, "app");
    const cJSON* u = cJSON_GetObjectItemCaseSensitive(e, "uri");
    if (a->valuedouble == static_cast<double>(app) && uri == u->valuestring) return e;
  }
  return nullptr;
}

// False both for an entry that is absent and for one listed without an object as its state, so a
// test that must tell these apart also looks at the entry itself.
bool kept(const Json& list, std::uint64_t app, const std::string& uri) {
  const cJSON* e = entry(list, app, uri);
  return e && cJSON_IsObject(cJSON_GetObjectItemCaseSensitive(e, "state"));
}

TEST(ThingSimResourceTable, CountsChangesAndKeepsTheLatestState) {
  ResourceTable t;
  // The second payload's text is 11 bytes long, the size passed with it below.
  Json one = payload_of(20), two(cJSON_Parse("{\"on\":true}"));
  t.update(1, "/a", one.get(), 20, "notify", "t1", 1);
  t.update(1, "/a", two.get(), 11, "response", "t2", 2);
  Json list = t.json();
  const cJSON* e = entry(list, 1, "/a");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(e, "count")->valuedouble, 2);
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(e, "last")->valuestring, "response");
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(e, "time")->valuestring, "t2");
  EXPECT_TRUE(cJSON_Compare(cJSON_GetObjectItemCaseSensitive(e, "state"), two.get(), true));
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(e, "state_size"), nullptr);
}

TEST(ThingSimResourceTable, AStateOverItsBoundIsShownByItsSize) {
  ResourceTable t;
  // One byte past the bound is the smallest state that has to be dropped.
  Json big = payload_of(ResourceTable::kMaxState + 1);
  t.update(1, "/big", big.get(), ResourceTable::kMaxState + 1, "notify", "t", 1);
  t.update(1, "/text", nullptr, 5, "notify", "t", 2);  // not JSON: null, no size
  Json list = t.json();
  EXPECT_FALSE(kept(list, 1, "/big"));
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(entry(list, 1, "/big"), "state_size")->valuedouble,
            ResourceTable::kMaxState + 1);
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(entry(list, 1, "/text"), "state_size"), nullptr);
}

TEST(ThingSimResourceTable, PastThePerApplicationBoundTheUriChangedLongestAgoGoes) {
  ResourceTable t;
  Json p(cJSON_Parse("1"));
  for (std::size_t i = 0; i < ResourceTable::kMaxPerApp; i++)
    t.update(1, "/r" + std::to_string(i), p.get(), 1, "notify", "t", i + 1);
  t.update(1, "/r0", p.get(), 1, "notify", "t", 5000);  // /r1 is now the oldest
  t.update(1, "/new", p.get(), 1, "notify", "t", 5001);
  Json list = t.json();
  // The table was already full, so /new must push out exactly one entry; updating /r0 must push
  // out none.
  EXPECT_EQ(cJSON_GetArraySize(list.get()), static_cast<int>(ResourceTable::kMaxPerApp));
  EXPECT_NE(entry(list, 1, "/r0"), nullptr);
  // Here the whole entry goes, while the bound on the total takes only the state and leaves the
  // entry listed.
  EXPECT_EQ(entry(list, 1, "/r1"), nullptr);
  EXPECT_NE(entry(list, 1, "/new"), nullptr);
}

TEST(ThingSimResourceTable, AllTheStatesKeptStayWithinTheirTotal) {
  ResourceTable t;
  const std::size_t size = ResourceTable::kMaxState;
  const std::size_t fit = ResourceTable::kMaxKept / size;
  Json p = payload_of(size);
  // If fit were 64, i would run from 0 to 66, and the three states too many would be 0, 1 and 2,
  // one in each application: age decides across applications.
  for (std::size_t i = 0; i < fit + 3; i++)  // over three applications, as many would
    t.update(i % 3, "/s" + std::to_string(i), p.get(), size, "notify", "t", i + 1);
  Json list = t.json();
  std::size_t states = 0;
  const cJSON* e = nullptr;
  cJSON_ArrayForEach(e, list.get()) states += cJSON_IsObject(cJSON_GetObjectItemCaseSensitive(e, "state"));
  EXPECT_EQ(states, fit);
  for (std::size_t i = 0; i < 3; i++) {  // the three changed longest ago let their states go
    EXPECT_FALSE(kept(list, i % 3, "/s" + std::to_string(i))) << i;
    // Also fails if the entry itself is gone, which the check above would let pass.
    EXPECT_NE(cJSON_GetObjectItemCaseSensitive(entry(list, i % 3, "/s" + std::to_string(i)), "state_size"),
              nullptr);
  }
  EXPECT_TRUE(kept(list, (fit + 2) % 3, "/s" + std::to_string(fit + 2)));
  // Applications that go give their room back: a new state takes none of the
  // remaining one's.
  const std::size_t last_of_2 = (fit + 2) % 3 == 2 ? fit + 2 : (fit + 1) % 3 == 2 ? fit + 1 : fit;
  // With fit at 64, application 2 still holds states 5, 8 and so on to 65, which makes 21, so
  // forgetting the other two frees 43 places before /again arrives.
  t.forget(0);
  t.forget(1);
  t.update(2, "/again", p.get(), size, "notify", "t", 9999);
  Json after = t.json();
  EXPECT_TRUE(kept(after, 2, "/again"));
  EXPECT_TRUE(kept(after, 2, "/s" + std::to_string(last_of_2)));
  EXPECT_EQ(entry(after, 0, "/s" + std::to_string(fit + 2)), nullptr);
}

}  // namespace
