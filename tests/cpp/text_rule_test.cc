// The binding's rule for text: every text it takes (member names, values,
// elements of a string array, URIs, message fields, a rejection's message)
// is refused with errc::invalid_parameter when it holds a NUL, and nothing of
// it is stored or sent. C would read such a text only up to the NUL, so each
// case is run twice: with the text cut where C would cut it, which works, and
// whole, which must be refused.
#include <functional>
#include <string>
#include <vector>

#include "cpp_fixture.hh"

namespace orvane_test {
namespace {

using orvane::errc;
using orvane::Payload;
using orvane::PayloadAccess;

// C reads both as "ok".
const std::string kWhole("ok\0more", 7);
// kWhole is built with its length, 7: two letters, the NUL and four letters. From the literal
// alone it would stop at the NUL and equal this string, and no case would hold a NUL any more.
const std::string kCut("ok");

// EXPECT_TRUE is used since a gtest ASSERT returns without a value, which a function returning a
// Payload cannot do.
Payload fresh() {
  auto p = Payload::create();
  EXPECT_TRUE(p);
  return std::move(*p);
}

// With "c" and 1 this builds the tree that moved_or_kept expects to find untouched, {"c":1}.
Payload with_int(const char* name, int value) {
  Payload p = fresh();
  EXPECT_FALSE(p.set_int(name, value));
  return p;
}

// What a message setter keeps for the text.
std::error_code refused_if_whole(const std::string& text) {
  // std::string compares by length and content, NUL included, so kCut does not match here although
  // C would read the two alike.
  return text == kWhole ? make_error_code(errc::invalid_parameter) : std::error_code();
}

// A failed dump becomes its message in angle brackets, which equals neither "{}" nor {"c":1}, so
// the equality checks below fail and show the reason.
std::string compact(const PayloadAccess& p) {
  auto text = p.dump(PayloadAccess::Format::compact);
  return text ? *text : "<" + text.error().message() + ">";
}

// A call that stores into p, with text where the row says.
struct StoreCase {
  // Names the row in the failure trace, since all rows share one test body.
  const char* call;
  // Returns an empty code on success. It runs once with kCut and once with kWhole, each time on a
  // new payload.
  std::function<std::error_code(Payload& p, const std::string& text)> store;
};

// The three that move a tree leave the given payload as it was on failure.
template <class T>
std::error_code moved_or_kept(const orvane::Result<T>& r, const Payload& given) {
  // A success has taken the tree, so the given payload is not looked at. On a refusal it must
  // still dump as {"c":1}. This is a template because the calls hand back different things, one
  // view or a vector of them.
  if (r) return {};
  EXPECT_EQ(compact(given), R"({"c":1})");
  return r.error();
}

// Each row puts the text in a single place and keeps its other arguments valid, so a refusal can
// only come from that place.
const std::vector<StoreCase> kStores = {
    {"set_int name", [](Payload& p, const std::string& t) { return p.set_int(t, 1); }},
    {"set_bool name", [](Payload& p, const std::string& t) { return p.set_bool(t, true); }},
    {"set_double name", [](Payload& p, const std::string& t) { return p.set_double(t, 0.5); }},
    {"set_string name", [](Payload& p, const std::string& t) { return p.set_string(t, "v"); }},
    {"set_string value", [](Payload& p, const std::string& t) { return p.set_string("s", t); }},
    {"set_string value as a view",
     [](Payload& p, const std::string& t) { return p.set_string("s", std::string_view(t)); }},
    {"set_bytes name",
     [](Payload& p, const std::string& t) {
       // The values here and in the array rows are never empty: an empty byte string or array is
       // refused with the same errc::invalid_parameter, which would fail the kCut run and blur the
       // kWhole one.
       return p.set_bytes(t, {1, 2});
     }},
    {"set_int_array name",
     [](Payload& p, const std::string& t) { return p.set_int_array(t, {1}); }},
    {"set_bool_array name",
     [](Payload& p, const std::string& t) { return p.set_bool_array(t, {true}); }},
    {"set_double_array name",
     [](Payload& p, const std::string& t) { return p.set_double_array(t, {0.5}); }},
    {"set_string_array name",
     [](Payload& p, const std::string& t) { return p.set_string_array(t, {"a"}); }},
    {"set_string_array first element",
     [](Payload& p, const std::string& t) {
       return p.set_string_array("a", {t, "b"});
     }},
    {"set_string_array later element",
     [](Payload& p, const std::string& t) {
       // With the NUL in the second element, a check of the first alone would let it through, and
       // storing while checking would leave "b" behind, where the test expects "{}".
       return p.set_string_array("a", {"b", t});
     }},
    {"set_object name",
     [](Payload& p, const std::string& t) {
       Payload child = with_int("c", 1);
       // std::move only casts, so child can still be examined afterwards: it is whole if the call
       // refused before taking the tree.
       auto r = p.set_object(t, std::move(child));
       return moved_or_kept(r, child);
     }},
    {"set_object_array name",
     [](Payload& p, const std::string& t) {
       std::vector<Payload> children;
       children.push_back(with_int("c", 1));
       auto r = p.set_object_array(t, std::move(children));
       // The vector has to keep its element too. If a refused call had emptied it, at(0) would
       // throw instead of reading past the end.
       return moved_or_kept(r, children.at(0));
     }},
    {"add_link resource_uri",
     [](Payload& p, const std::string& t) {
       Payload link = with_int("c", 1);
       // Links are kept in a member named "links", so the "{}" expected after a refusal also means
       // that no empty table was created on the way.
       auto r = p.add_link(t, std::move(link));
       return moved_or_kept(r, link);
     }},
};

TEST(CppTextRule, EveryStoreRefusesTextWithANulAndStoresNothing) {
  for (const StoreCase& c : kStores) {
    SCOPED_TRACE(c.call);
    Payload cut = fresh();
    ASSERT_FALSE(c.store(cut, kCut));
    // Shows that the row really stores something with acceptable text. Without it, a row that did
    // nothing would pass the "{}" check below.
    EXPECT_NE(compact(cut), "{}");

    // A second payload, so that what the kCut run stored cannot be mistaken for something kWhole
    // left.
    Payload whole = fresh();
    EXPECT_EQ(c.store(whole, kWhole), errc::invalid_parameter);
    EXPECT_EQ(compact(whole), "{}");
  }
}

// A member "ok" of the kind the getter reads, and whether the getter finds
// anything under name.
struct ReadCase {
  const char* call;
  // Returns void so that the rows can use ASSERT macros. Those leave only the lambda, but a failed
  // fill still shows, as the lookup of kCut then finds nothing.
  std::function<void(Payload& p)> fill;
  std::function<bool(const Payload& p, const std::string& name)> found;
};

// Each row stores the kind its getter reads, because a getter finds nothing in a member of another
// kind, and the kCut lookup has to succeed.
const std::vector<ReadCase> kReads = {
    {"get_int", [](Payload& p) { ASSERT_FALSE(p.set_int("ok", 1)); },
     [](const Payload& p, const std::string& n) { return p.get_int(n).has_value(); }},
    {"get_bool", [](Payload& p) { ASSERT_FALSE(p.set_bool("ok", true)); },
     [](const Payload& p, const std::string& n) { return p.get_bool(n).has_value(); }},
    {"get_double", [](Payload& p) { ASSERT_FALSE(p.set_double("ok", 0.5)); },
     [](const Payload& p, const std::string& n) { return p.get_double(n).has_value(); }},
    {"get_string", [](Payload& p) { ASSERT_FALSE(p.set_string("ok", "v")); },
     [](const Payload& p, const std::string& n) { return p.get_string(n).has_value(); }},
    {"get_bytes",
     [](Payload& p) {
       ASSERT_FALSE(p.set_bytes("ok", {1, 2}));
     },
     [](const Payload& p, const std::string& n) { return p.get_bytes(n).has_value(); }},
    {"get_object", [](Payload& p) { ASSERT_TRUE(p.set_object("ok", with_int("c", 1))); },
     [](const Payload& p, const std::string& n) { return p.get_object(n).has_value(); }},
    {"get_int_array", [](Payload& p) { ASSERT_FALSE(p.set_int_array("ok", {1})); },
     [](const Payload& p, const std::string& n) { return p.get_int_array(n).has_value(); }},
    {"get_bool_array", [](Payload& p) { ASSERT_FALSE(p.set_bool_array("ok", {true})); },
     [](const Payload& p, const std::string& n) { return p.get_bool_array(n).has_value(); }},
    {"get_double_array", [](Payload& p) { ASSERT_FALSE(p.set_double_array("ok", {0.5})); },
     [](const Payload& p, const std::string& n) { return p.get_double_array(n).has_value(); }},
    {"get_string_array", [](Payload& p) { ASSERT_FALSE(p.set_string_array("ok", {"a"})); },
     [](const Payload& p, const std::string& n) { return p.get_string_array(n).has_value(); }},
    {"get_object_array",
     [](Payload& p) {
       std::vector<Payload> children;
       children.push_back(with_int("c", 1));
       ASSERT_TRUE(p.set_object_array("ok", std::move(children)));
     },
     [](const Payload& p, const std::string& n) { return p.get_object_array(n).has_value(); }},
    {"get_link", [](Payload& p) { ASSERT_TRUE(p.add_link("ok", with_int("c", 1))); },
     [](const Payload& p, const std::string& n) { return p.get_link(n).has_value(); }},
    {"contains", [](Payload& p) { ASSERT_FALSE(p.set_int("ok", 1)); },
     [](const Payload& p, const std::string& n) { return p.contains(n); }},
    {"kind", [](Payload& p) { ASSERT_FALSE(p.set_int("ok", 1)); },
     [](const Payload& p, const std::string& n) { return p.kind(n).has_value(); }},
};

TEST(CppTextRule, EveryReadOfANameWithANulFindsNothing) {
  for (const ReadCase& c : kReads) {
    SCOPED_TRACE(c.call);
    Payload p = fresh();
    c.fill(p);
    EXPECT_TRUE(c.found(p, kCut));
    // Handed to C unchecked, kWhole would be read as "ok" and find the member that the line before
    // has just found.
    EXPECT_FALSE(c.found(p, kWhole));
  }
}

// A message setter keeps the refusal as the message's error; such a message
// is not sent.
struct MessageCase {
  const char* call;
  // The request kind whose count at the fake service tells whether anything was sent.
  std::int32_t method;
  std::function<std::error_code(orvane::Resource& r, const std::string& text)> send;
};

const std::vector<MessageCase> kMessages = {
    {"PushMessage::uri", ovwire::kSendPushMsg,
     [](orvane::Resource& r, const std::string& t) {
       auto m = orvane::PushMessage::create();
       // The refused text comes first in the chain and valid fields follow, so the check of
       // error() also shows that later setters do not clear an earlier refusal.
       m->uri(t).code("c").payload(with_int("v", 1));
       EXPECT_EQ(m->error(), refused_if_whole(t));
       return r.send(*m);
     }},
    {"PushMessage::code", ovwire::kSendPushMsg,
     [](orvane::Resource& r, const std::string& t) {
       auto m = orvane::PushMessage::create();
       m->uri("/u").code(t).payload(with_int("v", 1));
       EXPECT_EQ(m->error(), refused_if_whole(t));
       return r.send(*m);
     }},
    {"NotificationMessage::uri", ovwire::kSendNotificationMsg,
     [](orvane::Resource& r, const std::string& t) {
       auto m = orvane::NotificationMessage::create();
       m->uri(t).payload("n", with_int("v", 1));
       EXPECT_EQ(m->error(), refused_if_whole(t));
       return r.send(*m);
     }},
    {"NotificationMessage::payload name", ovwire::kSendNotificationMsg,
     [](orvane::Resource& r, const std::string& t) {
       auto m = orvane::NotificationMessage::create();
       m->uri("/u").payload(t, with_int("v", 1));
       EXPECT_EQ(m->error(), refused_if_whole(t));
       return r.send(*m);
     }},
    {"Resource::send_response uri", ovwire::kSendResponse,
     [](orvane::Resource& r, const std::string& t) {
       // The test delivers no request 1. The response is sent all the same, so only the uri
       // decides the outcome.
       return r.send_response(1, t, with_int("v", 1), true);
     }},
    {"Resource::notify uri", ovwire::kSendNotify,
     [](orvane::Resource& r, const std::string& t) { return r.notify(t, with_int("v", 1)); }},
    {"Router::notify uri", ovwire::kSendNotify,
     [](orvane::Resource& r, const std::string& t) {
       orvane::Router router;
       EXPECT_FALSE(router.attach(r));
       return router.notify(t, with_int("v", 1));
     }},
    {"Router::Route::notify uri", ovwire::kSendNotify,
     [](orvane::Resource& r, const std::string& t) {
       orvane::Router router;
       EXPECT_FALSE(router.attach(r));
       // The route's own path is valid and fixed, and the text goes only into the uri given to
       // notify.
       return router.add("/route").notify(t, with_int("v", 1));
     }},
};

TEST_F(CppResourceTest, EverySendRefusesTextWithANulAndSendsNothing) {
  create_connected();
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE(c.call);
    // Counts add up over the rows, and several rows share a method. Three send kSendNotify, so the
    // second of them starts at 1 and must end at 2, not 1.
    const std::size_t before = service->requests(c.method).size();
    EXPECT_FALSE(c.send(resource, kCut));
    // An ASSERT, because the last check of the row relies on exactly one message having arrived by
    // now.
    ASSERT_EQ(service->requests(c.method).size(), before + 1);
    EXPECT_EQ(c.send(resource, kWhole), errc::invalid_parameter);
    EXPECT_EQ(service->requests(c.method).size(), before + 1);
  }
}

// A rejection whose message holds a NUL is refused; the request then answers
// by itself when its handler returns, false with an empty body, instead of
// carrying the message cut short.
TEST_F(CppResourceTest, ARejectionWithANulInItsMessageIsRefused) {
  create_connected();
  // Keeps what reject() returned inside the handler, so that it can be checked once both requests
  // are answered.
  std::vector<std::error_code> rejected;
  ASSERT_FALSE(resource.set_request_handler([&rejected](const orvane::Request& r) {
    rejected.push_back(r.reject(r.uri() == "/cut" ? kCut : kWhole));
  }));
  ASSERT_TRUE(request(1, "/cut", 0, "{}"));
  ASSERT_TRUE(request(2, "/whole", 0, "{}"));

  ASSERT_EQ(rejected.size(), 2u);
  EXPECT_FALSE(rejected[0]);
  EXPECT_EQ(rejected[1], errc::invalid_parameter);
  auto answers = service->requests(ovwire::kSendResponse);
  // One answer per request: a refused reject() that had sent something before the automatic answer
  // would make three.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].payload, "{\n\t\"error\":\t\"ok\"\n}");
  EXPECT_EQ(answers[1].req_id, 2);
  EXPECT_FALSE(answers[1].result);
  EXPECT_EQ(answers[1].payload, "{\n}");
}

}  // namespace
}  // namespace orvane_test
