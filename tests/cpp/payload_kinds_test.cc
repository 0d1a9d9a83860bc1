// What the binding adds to payloads: getters that give no value for a member
// of another kind, the kind and member queries, the JSON text, copies, quiet
// probes of missing members, text with a NUL refused, and payload handles
// that cannot be borrowed from a temporary or misused once moved from.
#include <gtest/gtest.h>

#include <orvane/resource.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "log_capture.hh"

namespace {

using orvane::errc;
using orvane::Payload;
using orvane::PayloadKind;
using orvane::PayloadRef;
using orvane::PayloadView;

// Borrowing from a payload about to end does not compile; borrowing from one
// that lives (or copying a borrow) does.
static_assert(!std::is_constructible_v<PayloadRef, Payload&&>);
static_assert(!std::is_constructible_v<PayloadRef, PayloadView&&>);
static_assert(!std::is_constructible_v<PayloadRef, const Payload&&>);
static_assert(!std::is_convertible_v<Payload&&, PayloadRef>);
static_assert(std::is_constructible_v<PayloadRef, Payload&>);
static_assert(std::is_constructible_v<PayloadRef, const PayloadView&>);
static_assert(std::is_copy_constructible_v<PayloadRef>);
static_assert(!std::is_constructible_v<PayloadView, Payload&&>);
static_assert(!std::is_constructible_v<PayloadView, Payload&>);

// {"b":true,"i":3,"d":2.5,"s":"t","ia":[1,2],"sa":["x"],"o":{"k":1}}
Payload every_kind() {
  Payload p = std::move(*Payload::create());
  EXPECT_FALSE(p.set_bool("b", true));
  EXPECT_FALSE(p.set_int("i", 3));
  EXPECT_FALSE(p.set_double("d", 2.5));
  EXPECT_FALSE(p.set_string("s", "t"));
  EXPECT_FALSE(p.set_int_array("ia", {1, 2}));
  EXPECT_FALSE(p.set_string_array("sa", {"x"}));
  Payload o = std::move(*Payload::create());
  EXPECT_FALSE(o.set_int("k", 1));
  EXPECT_TRUE(p.set_object("o", std::move(o)));
  return p;
}

// Each getter on each kind of member: a value only for its own kind.
TEST(CppPayloadKinds, TypedGettersGiveNoValueForAnotherKind) {
  Payload p = every_kind();
  const char* names[] = {"b", "i", "d", "s", "ia", "sa", "o"};
  struct Getter {
    const char* name;
    std::vector<std::string> gives;  // the members it reads
    std::function<bool(const Payload&, const char*)> has;
  };
  const Getter getters[] = {
      {"get_bool", {"b"}, [](const Payload& q, const char* n) { return q.get_bool(n).has_value(); }},
      {"get_int", {"i", "d"}, [](const Payload& q, const char* n) { return q.get_int(n).has_value(); }},
      {"get_double", {"i", "d"},
       [](const Payload& q, const char* n) { return q.get_double(n).has_value(); }},
      {"get_string", {"s"}, [](const Payload& q, const char* n) { return q.get_string(n).has_value(); }},
      {"get_bytes", {"s"}, [](const Payload& q, const char* n) { return q.get_bytes(n).has_value(); }},
      {"get_int_array", {"ia"},
       [](const Payload& q, const char* n) { return q.get_int_array(n).has_value(); }},
      {"get_double_array", {"ia"},
       [](const Payload& q, const char* n) { return q.get_double_array(n).has_value(); }},
      {"get_bool_array", {}, [](const Payload& q, const char* n) { return q.get_bool_array(n).has_value(); }},
      {"get_string_array", {"sa"},
       [](const Payload& q, const char* n) { return q.get_string_array(n).has_value(); }},
      {"get_object_array", {},
       [](const Payload& q, const char* n) { return q.get_object_array(n).has_value(); }},
      {"get_object", {"b", "i", "d", "s", "ia", "sa", "o"},
       [](const Payload& q, const char* n) { return q.get_object(n).has_value(); }},
  };
  for (const Getter& g : getters) {
    for (const char* n : names) {
      const bool expected = std::find(g.gives.begin(), g.gives.end(), n) != g.gives.end();
      EXPECT_EQ(g.has(p, n), expected) << g.name << "(\"" << n << "\")";
    }
  }
  EXPECT_EQ(p.get_int("i"), 3);
  EXPECT_EQ(p.get_int("d"), 2);  // a number, cut to an int as in C
}

TEST(CppPayloadKinds, KindsMembersAndContains) {
  Payload p = every_kind();
  EXPECT_TRUE(p.contains("S"));  // names in any letter case
  EXPECT_FALSE(p.contains("absent"));
  EXPECT_EQ(p.kind("o"), PayloadKind::object);
  EXPECT_EQ(p.kind("IA"), PayloadKind::array);
  EXPECT_EQ(p.kind("absent"), std::nullopt);
  std::vector<std::string> seen;
  for (const orvane::PayloadMember& m : p.members())
    seen.push_back(m.name + ":" + orvane::to_string(m.kind));
  EXPECT_EQ(seen, (std::vector<std::string>{"b:boolean", "i:number", "d:number", "s:string",
                                            "ia:array", "sa:array", "o:object"}));
  auto array = p.get_object("ia");
  ASSERT_TRUE(array);
  ASSERT_EQ(array->members().size(), 2u);
  EXPECT_EQ(array->members()[0].name, "");  // elements have no names
  EXPECT_EQ(array->members()[0].kind, PayloadKind::number);
}

TEST(CppPayloadKinds, DumpsAsTheLibrarySendsOrCompact) {
  Payload p = std::move(*Payload::create());
  ASSERT_FALSE(p.set_int("a", 1));
  ASSERT_FALSE(p.set_string("b", "x"));
  EXPECT_EQ(p.dump().value(), "{\n\t\"a\":\t1,\n\t\"b\":\t\"x\"\n}");
  EXPECT_EQ(p.dump(Payload::Format::compact).value(), "{\"a\":1,\"b\":\"x\"}");
  Payload copy = p.clone().value();
  ASSERT_FALSE(p.set_int("a", 2));
  EXPECT_EQ(copy.get_int("a"), 1);  // deep
  Payload none;
  EXPECT_EQ(none.dump().error(), errc::invalid_parameter);
  EXPECT_EQ(none.clone().error(), errc::invalid_parameter);
}

TEST(CppPayloadKinds, ProbesOfMissingMembersWriteNoLogLine) {
  orvane_test::LogCapture log;
  Payload p = every_kind();
  Payload moved = std::move(p);
  for (const orvane::PayloadAccess* q : {static_cast<orvane::PayloadAccess*>(&moved),
                                         static_cast<orvane::PayloadAccess*>(&p)}) {
    const char* n = "absent";
    EXPECT_FALSE(q->get_int(n));
    EXPECT_FALSE(q->get_bool(n));
    EXPECT_FALSE(q->get_double(n));
    EXPECT_FALSE(q->get_string(n));
    EXPECT_FALSE(q->get_bytes(n));
    EXPECT_FALSE(q->get_object(n));
    EXPECT_FALSE(q->get_int_array(n));
    EXPECT_FALSE(q->get_bool_array(n));
    EXPECT_FALSE(q->get_double_array(n));
    EXPECT_FALSE(q->get_string_array(n));
    EXPECT_FALSE(q->get_object_array(n));
    EXPECT_FALSE(q->get_link(n));
    EXPECT_FALSE(q->contains(n));
    EXPECT_FALSE(q->get_int("s"));  // another kind is no missing member, and as quiet
  }
  EXPECT_EQ(log.lines().size(), 0u) << log.dump();
}

TEST(CppPayloadKinds, AMovedFromPayloadIsEmptyAndSafe) {
  Payload p = every_kind();
  Payload q = std::move(p);
  EXPECT_FALSE(p);  // NOLINT: defined to be empty
  EXPECT_EQ(p.c_handle(), nullptr);
  EXPECT_EQ(p.set_int("x", 1), errc::invalid_parameter);
  EXPECT_TRUE(p.members().empty());
  EXPECT_EQ(p.set_object("o", std::move(*Payload::create())).error(), errc::invalid_parameter);
  EXPECT_EQ(q.get_int("i"), 3);
  p = std::move(q);  // and usable again once given a payload
  EXPECT_EQ(p.get_int("i"), 3);
}

TEST(CppPayloadKinds, TextWithANulInsideIsRefusedNotCut) {
  Payload p = std::move(*Payload::create());
  const std::string with_nul("a\0b", 3);
  EXPECT_EQ(p.set_int(with_nul, 1), errc::invalid_parameter);
  EXPECT_EQ(p.set_string("s", with_nul), errc::invalid_parameter);
  EXPECT_EQ(p.set_string("s", std::string_view(with_nul)), errc::invalid_parameter);
  EXPECT_FALSE(p.contains("a"));
  EXPECT_FALSE(p.contains("s"));
  EXPECT_EQ(p.get_int(with_nul), std::nullopt);
  // Every form of string is taken, a view that is not NUL-terminated too.
  const std::string_view part = std::string_view("name-and-more").substr(0, 4);
  ASSERT_FALSE(p.set_string(part, std::string("v")));
  ASSERT_FALSE(p.set_int(std::string("n"), 1));
  EXPECT_EQ(p.get_string("name"), "v");
  EXPECT_EQ(p.get_int(std::string_view("n")), 1);
  auto push = orvane::PushMessage::create();
  ASSERT_TRUE(push);
  push->uri(with_nul);
  EXPECT_EQ(push->error(), errc::invalid_parameter);
}

}  // namespace
