// Push and notification messages: the JSON text they hold, their copies of
// payloads, the failure lines and the sends that fail before the service.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "log_capture.hh"
#include "message/internal.h"
#include "payload_test_util.hh"
#include "resource_fixture.hh"
#include "resource/internal.h"

namespace {

using orvane_test::ExpectOnlyError;
using orvane_test::IsLine;
using orvane_test::LogCapture;
using orvane_test::Payload;
using orvane_test::Ptr;
using orvane_test::Text;

// The tests build push and notification messages through the C functions and compare the printed
// JSON tree exactly, tabs and newlines included, so member order counts as much as values. PushMsg
// and NotiMsg own the message handles, while Payload supplies the trees that the messages copy.
// Failure tests keep the text from before a call and check that it is the same afterwards. Each
// LogCapture starts after the set-up, so it holds just the calls under test. The send tests share
// ExpectSendLines, which looks only at the client layer's lines.
constexpr char kUnit[] = "orvane_notification";

// Owns one handle from construction to the end of the scope. The destructor destroys h_ without
// asking who else holds it, so keep it a local and do not copy it or destroy the handle by hand.
class PushMsg {
 public:
  PushMsg() { EXPECT_EQ(orvane_push_msg_create(&h_), ORVANE_RESOURCE_ERROR_NONE); }
  ~PushMsg() { EXPECT_EQ(orvane_push_msg_destroy(h_), ORVANE_RESOURCE_ERROR_NONE); }
  // Lets a test pass the object straight to the C functions; ownership stays here, so the
  // converted handle is good only while the object lives.
  operator orvane_push_msg_h() const { return h_; }
  // Prints the tree as it is at this moment, so a text taken earlier can serve as the reference
  // for a later one.
  std::string text() const { return Text(h_->root); }

 private:
  orvane_push_msg_h h_ = nullptr;
};

// The same ownership rules as PushMsg, for the notification create and destroy pair.
class NotiMsg {
 public:
  NotiMsg() { EXPECT_EQ(orvane_notification_msg_create(&h_), ORVANE_RESOURCE_ERROR_NONE); }
  ~NotiMsg() { EXPECT_EQ(orvane_notification_msg_destroy(h_), ORVANE_RESOURCE_ERROR_NONE); }
  operator orvane_notification_msg_h() const { return h_; }
  std::string text() const { return Text(h_->root); }

 private:
  orvane_notification_msg_h h_ = nullptr;
};

// The text of an object without members still has a line break between its braces, the form the
// later comparisons with an emptied message rely on.
TEST(Message, NewMessagesAreEmptyObjects) {
  PushMsg push;
  NotiMsg noti;
  EXPECT_EQ(push.text(), "{\n}");
  EXPECT_EQ(noti.text(), "{\n}");
}

// Setting a member again takes the old one out and appends the new one. The uri is set first and
// last, so it ends up behind type, code and payload.
TEST(Message, PushMembersInTheOrderLastSet) {
  PushMsg m;
  Payload p;
  orvane_payload_set_int(p, "level", 3);
  LogCapture log;
  EXPECT_EQ(orvane_push_msg_set_uri(m, "/first"), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_push_msg_set_type(m, -5), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_push_msg_set_code(m, "C1"), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_push_msg_set_payload(m, p), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_push_msg_set_uri(m, "/second"), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(m.text(),
            "{\n\t\"noti_type\":\t-5,\n\t\"noti_code\":\t\"C1\",\n\t\"noti_payload\":\t{\n"
            "\t\t\"level\":\t3\n\t},\n\t\"noti_uri\":\t\"/second\"\n}");
  // Setting type and code again moves both behind the uri, which leaves payload, uri, type, code.
  // The largest 32-bit int must also print with all its digits.
  EXPECT_EQ(orvane_push_msg_set_type(m, 2147483647), ORVANE_RESOURCE_ERROR_NONE);
  // An empty code is a value and is stored; only a null one is refused, as the failure rows check.
  EXPECT_EQ(orvane_push_msg_set_code(m, ""), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(m.text(),
            "{\n\t\"noti_payload\":\t{\n\t\t\"level\":\t3\n\t},\n\t\"noti_uri\":\t\"/second\",\n"
            "\t\"noti_type\":\t2147483647,\n\t\"noti_code\":\t\"\"\n}");
  EXPECT_TRUE(log.lines().empty()) << log.dump();  // setters write no trace
}

// The name is no member of the message itself: it is added inside the copied payload, after the
// payload's own members a and b.
TEST(Message, NotificationPayloadEndsWithItsName) {
  NotiMsg m;
  Payload p;
  orvane_payload_set_int(p, "a", 1);
  orvane_payload_set_string(p, "b", "two");
  EXPECT_EQ(orvane_notification_msg_set_type(m, 7), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_notification_msg_set_payload(m, "n", p), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_notification_msg_set_uri(m, "/u"), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(m.text(),
            "{\n\t\"noti_type\":\t7,\n\t\"noti_payload\":\t{\n\t\t\"a\":\t1,\n\t\t\"b\":\t\"two\",\n"
            "\t\t\"noti_name_payload\":\t\"n\"\n\t},\n\t\"noti_uri\":\t\"/u\"\n}");
  EXPECT_EQ(p.text(), "{\n\t\"a\":\t1,\n\t\"b\":\t\"two\"\n}");  // the caller's is untouched

  // A payload that has a member of that name already keeps it; the name comes last.
  Payload named("{\"NOTI_NAME_PAYLOAD\": \"old\"}");
  // The two names differ only in case, so a lookup that ignores case would find the old one. The
  // setter appends instead of replacing, and both stay. The whole payload member also moves behind
  // the uri, since it was set again.
  EXPECT_EQ(orvane_notification_msg_set_payload(m, "new", named), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(m.text(),
            "{\n\t\"noti_type\":\t7,\n\t\"noti_uri\":\t\"/u\",\n\t\"noti_payload\":\t{\n"
            "\t\t\"NOTI_NAME_PAYLOAD\":\t\"old\",\n\t\t\"noti_name_payload\":\t\"new\"\n\t}\n}");
}

// Puts a nested object into the payload, because a copy of the top level alone would still share
// the inner tree with the message.
TEST(Message, PayloadCopiesAreDeepAndIndependent) {
  PushMsg push;
  NotiMsg noti;
  orvane_payload_h p = nullptr;
  ASSERT_EQ(orvane_payload_create(&p), ORVANE_RESOURCE_ERROR_NONE);
  Payload nested;
  orvane_payload_set_int(nested, "deep", 1);
  // The handle is kept in a variable of its own because set_object puts its tree under p while the
  // handle stays usable for the later write and is released by the test.
  orvane_payload_h moved = nested.moved();
  orvane_payload_set_object(p, "o", moved);
  ASSERT_EQ(orvane_push_msg_set_payload(push, p), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(orvane_notification_msg_set_payload(noti, "nm", p), ORVANE_RESOURCE_ERROR_NONE);
  // Both texts are kept before the payload changes and are the reference for the checks at the
  // end.
  const std::string push_text = push.text();
  const std::string noti_text = noti.text();
  EXPECT_EQ(push_text,
            "{\n\t\"noti_payload\":\t{\n\t\t\"o\":\t{\n\t\t\t\"deep\":\t1\n\t\t}\n\t}\n}");
  // Changing the payload, deep inside too, and then destroying it reaches no message.
  orvane_payload_set_int(moved, "deep", 2);
  orvane_payload_set_int(p, "extra", 3);
  // By now this handle is a view into the tree of p, so it is released before p, and the tree with
  // it, is destroyed.
  orvane_payload_release_object(moved);
  orvane_payload_destroy(p);
  EXPECT_EQ(push.text(), push_text);
  EXPECT_EQ(noti.text(), noti_text);
}

// No merging takes place: after the second call both the member a and the name "one" are gone, and
// only b and "two" remain, now behind the uri.
TEST(Message, SettingAPayloadAgainReplacesItWhole) {
  NotiMsg m;
  Payload first("{\"a\": 1}");
  Payload second("{\"b\": 2}");
  orvane_notification_msg_set_payload(m, "one", first);
  orvane_notification_msg_set_uri(m, "/u");
  orvane_notification_msg_set_payload(m, "two", second);
  EXPECT_EQ(m.text(),
            "{\n\t\"noti_uri\":\t\"/u\",\n\t\"noti_payload\":\t{\n\t\t\"b\":\t2,\n"
            "\t\t\"noti_name_payload\":\t\"two\"\n\t}\n}");
}

// A request body that was not JSON: the old payload member goes, none comes.
TEST(Message, PayloadWithoutATreeRemovesThePayloadMember) {
  PushMsg push;
  NotiMsg noti;
  Payload p("{\"a\": 1}");
  // The text stops after the colon and cannot be parsed, so this handle is not null but has no
  // tree. That sets it apart from the null payload in the failure rows, which is refused with an
  // error.
  Payload broken("{\"a\":");
  orvane_push_msg_set_payload(push, p);
  orvane_push_msg_set_uri(push, "/u");
  orvane_notification_msg_set_payload(noti, "n", p);
  LogCapture log;
  EXPECT_EQ(orvane_push_msg_set_payload(push, broken), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_notification_msg_set_payload(noti, "n", broken), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(push.text(), "{\n\t\"noti_uri\":\t\"/u\"\n}");
  // The name goes too, although "n" was passed again, because it lives inside the payload and
  // there is no copy to add it to.
  EXPECT_EQ(noti.text(), "{\n}");
  EXPECT_TRUE(log.lines().empty()) << log.dump();
}

// One refused call: func is the function the error line must name, rc the expected result, and
// rest the text that ends the line.
struct FailureRow {
  std::string func;
  std::function<int()> call;
  int rc;
  std::string rest;
};

// Both messages are filled first, so a setter that removed the old member before checking its
// arguments would change the text and be caught.
TEST(Message, FailureRowsLeaveTheMessageAsItWas) {
  PushMsg push;
  NotiMsg noti;
  Payload p("{\"k\": 1}");
  orvane_push_msg_set_uri(push, "/p");
  orvane_push_msg_set_code(push, "c");
  orvane_push_msg_set_payload(push, p);
  orvane_notification_msg_set_uri(noti, "/n");
  orvane_notification_msg_set_payload(noti, "nm", p);
  const std::string push_before = push.text();
  const std::string noti_before = noti.text();
  // Plain handles for the lambdas and for Ptr, which formats an address as the log prints it. The
  // lambdas capture them by reference, so they must outlive the rows.
  orvane_push_msg_h ph = push;
  orvane_notification_msg_h nh = noti;
  orvane_payload_h pl = p;
  const std::string inv_p = Ptr(ph);
  const std::string inv_n = Ptr(nh);
  const int inv = ORVANE_RESOURCE_ERROR_INVALID_PARAMETER;
  // A null string appears as (null) and a null pointer as (nil), the way glibc prints them for %s
  // and %p. The other handle in a row is valid, so each argument's check is reached by itself.
  const std::vector<FailureRow> rows = {
      {"orvane_push_msg_create", [] { return orvane_push_msg_create(nullptr); }, inv, "handle address is NULL\n"},
      {"orvane_notification_msg_create", [] { return orvane_notification_msg_create(nullptr); }, inv, "handle address is NULL\n"},
      {"orvane_push_msg_destroy", [] { return orvane_push_msg_destroy(nullptr); }, inv, "handle is NULL\n"},
      {"orvane_notification_msg_destroy", [] { return orvane_notification_msg_destroy(nullptr); }, inv, "handle is NULL\n"},
      {"orvane_push_msg_set_uri", [&] { return orvane_push_msg_set_uri(ph, nullptr); }, inv, "handle = [" + inv_p + "], uri=[(null)]\n"},
      {"orvane_notification_msg_set_uri", [&] { return orvane_notification_msg_set_uri(nullptr, "/x"); }, inv, "handle = [(nil)], uri=[/x]\n"},
      {"orvane_push_msg_set_type", [&] { return orvane_push_msg_set_type(nullptr, 1); }, inv, "handle = [(nil)]\n"},
      {"orvane_notification_msg_set_type", [&] { return orvane_notification_msg_set_type(nullptr, 1); }, inv, "handle = [(nil)]\n"},
      {"orvane_push_msg_set_code", [&] { return orvane_push_msg_set_code(ph, nullptr); }, inv, "handle = [" + inv_p + "], code=[(null)]\n"},
      {"orvane_push_msg_set_code", [&] { return orvane_push_msg_set_code(nullptr, "c2"); }, inv, "handle = [(nil)], code=[c2]\n"},
      {"orvane_push_msg_set_payload", [&] { return orvane_push_msg_set_payload(ph, nullptr); }, inv, "handle = [" + inv_p + "], payload=[(nil)]\n"},
      {"orvane_push_msg_set_payload", [&] { return orvane_push_msg_set_payload(nullptr, pl); }, inv, "handle = [(nil)], payload=[" + Ptr(pl) + "]\n"},
      {"orvane_notification_msg_set_payload", [&] { return orvane_notification_msg_set_payload(nh, nullptr, pl); }, inv,
       "handle = [" + inv_n + "], name = [(null)], payload=[" + Ptr(pl) + "]\n"},
      {"orvane_notification_msg_set_payload", [&] { return orvane_notification_msg_set_payload(nh, "nm2", nullptr); }, inv,
       "handle = [" + inv_n + "], name = [nm2], payload=[(nil)]\n"},
  };
  // A new capture for each row keeps the error of one call out of the next. Both messages are
  // compared every time, whichever one the row addressed.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.func + " > " + row.rest);
    LogCapture log;
    EXPECT_EQ(row.call(), row.rc);
    ExpectOnlyError(log, kUnit, row.func, row.rest);
    EXPECT_EQ(push.text(), push_before);
    EXPECT_EQ(noti.text(), noti_before);
  }
}

// The lines of the client layer: the entry trace of a send, then its errors.
std::vector<orvane_test::LogLine> ClientLines(const LogCapture& log) {
  std::vector<orvane_test::LogLine> out;
  for (const auto& line : log.lines()) {
    // Lines under other tags are dropped, so output from other layers does not upset the count of
    // two that ExpectSendLines asks for.
    if (line.tag == "OV-RIVAVU-API") out.push_back(line);
  }
  return out;
}

// A failing send must leave exactly a trace at priority 3 and then an error at priority 6, in that
// order. An ASSERT in here leaves only this helper, and the calling test goes on.
void ExpectSendLines(const LogCapture& log, const std::string& func, const std::string& rest) {
  const auto lines = ClientLines(log);
  ASSERT_EQ(lines.size(), 2u) << log.dump();
  EXPECT_EQ(lines[0].prio, 3);
  // The trace is matched at both ends only: the unit and function up to the opening parenthesis,
  // then the tail from the closing one. What stands between them is not checked.
  const std::string head = std::string(kUnit) + " : " + func + "(";
  EXPECT_EQ(lines[0].text.compare(0, head.size(), head), 0) << lines[0].text;
  const std::string trace_tail = ") >>>>>>>> called";
  // The size is unsigned, so a line shorter than the tail would make the subtraction below wrap
  // round to a huge offset.
  ASSERT_GT(lines[0].text.size(), trace_tail.size());
  EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - trace_tail.size()), trace_tail);
  EXPECT_EQ(lines[1].prio, 6);
  EXPECT_TRUE(IsLine(lines[1].text, kUnit, func, rest)) << lines[1].text;
}

// With both handles null the error names the resource, which pins the order of the two checks. The
// entry trace is expected even for refused calls, so it is written before them.
TEST(Message, SendsRefuseMissingHandlesResourceHandleFirst) {
  PushMsg push;
  NotiMsg noti;
  // A zeroed structure is enough here, because the null message is refused before a connection is
  // needed.
  orvane_resource_s resource{};
  const struct {
    std::string func;
    std::function<int()> call;
    std::string rest;
  } rows[] = {
      {"orvane_send_push_msg", [] { return orvane_send_push_msg(nullptr, nullptr); },
       "orvane resource handle is NULL\n"},
      {"orvane_send_push_msg", [&] { return orvane_send_push_msg(nullptr, push); },
       "orvane resource handle is NULL\n"},
      {"orvane_send_push_msg", [&] { return orvane_send_push_msg(&resource, nullptr); },
       "push message handle is NULL\n"},
      {"orvane_send_notification_msg", [] { return orvane_send_notification_msg(nullptr, nullptr); },
       "orvane resource handle is NULL\n"},
      {"orvane_send_notification_msg", [&] { return orvane_send_notification_msg(nullptr, noti); },
       "orvane resource handle is NULL\n"},
      {"orvane_send_notification_msg", [&] { return orvane_send_notification_msg(&resource, nullptr); },
       "notification message handle is NULL\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.func + " > " + row.rest);
    LogCapture log;
    EXPECT_EQ(row.call(), ORVANE_RESOURCE_ERROR_INVALID_PARAMETER);
    ExpectSendLines(log, row.func, row.rest);
  }
}

// A handle whose proxy is gone (the update-ready teardown clears it): the
// method gets no reply, the send fails, and the message can still be sent later.
TEST(Message, SendsWithoutAProxyFail) {
  PushMsg push;
  NotiMsg noti;
  orvane_push_msg_set_uri(push, "/p");
  const std::string before = push.text();
  orvane_test::FakeService service;
  // Set before the client connects, so that the connection runs into the pending update and its
  // proxy is torn down.
  service.set_update_ready(true);
  orvane_test::Client client;
  client.connect();
  // The teardown happens in the main loop, so the loop has to run until the proxy is null. Without
  // this the sends below could still find a live proxy and test something else.
  ASSERT_TRUE(orvane_test::run_default_loop_until([&] { return client.handle->proxy == nullptr; }));
  orvane_resource_h resource = client.handle;
  {
    LogCapture log;
    EXPECT_EQ(orvane_send_push_msg(resource, push), ORVANE_RESOURCE_ERROR_OPERATION_FAILED);
    ExpectSendLines(log, "orvane_send_push_msg",
                    "rpc_port_proxy_ov_resource_invoke_send_push_msg() failed, err=[-1]\n");
  }
  {
    // A second capture, since ExpectSendLines wants exactly two client lines and the first send
    // has already written its own.
    LogCapture log;
    EXPECT_EQ(orvane_send_notification_msg(resource, noti), ORVANE_RESOURCE_ERROR_OPERATION_FAILED);
    ExpectSendLines(log, "orvane_send_notification_msg",
                    "rpc_port_proxy_ov_resource_invoke_send_notification_msg() failed, err=[-1]\n");
  }
  // The failed send neither consumed nor changed the message.
  EXPECT_EQ(push.text(), before);
}

}  // namespace
