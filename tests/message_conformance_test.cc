// Messages seen through the public functions: copies of views and of
// payloads that are not objects, types of every sign, and sends to a
// service: empty messages, the same message again, another handle, and the
// service's refusals with their lines.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "message/internal.h"
#include "payload_test_util.hh"
#include "resource_fixture.hh"

namespace orvane_test {
namespace {

// Both helpers go past the public functions to the message's root, so the cases compare the whole
// printed tree: member order, tabs and newlines count too.
std::string PushText(orvane_push_msg_h m) { return Text(m->root); }
std::string NotiText(orvane_notification_msg_h m) { return Text(m->root); }

TEST(MessageConformance, TypesOfEverySignPrintAsIntegers) {
  orvane_push_msg_h push = nullptr;
  orvane_notification_msg_h noti = nullptr;
  ASSERT_EQ(orvane_push_msg_create(&push), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(orvane_notification_msg_create(&noti), ORVANE_RESOURCE_ERROR_NONE);
  // cJSON holds numbers as doubles, which represent each 32-bit int exactly, so even INT_MIN must
  // print with its full digits and no exponent.
  const struct {
    int type;
    const char* printed;
  } cases[] = {{0, "0"}, {-5, "-5"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}};
  // The same two messages go through the four cases, so from -5 on each set must replace the
  // noti_type already there; a second member of that name would show in the text.
  for (const auto& c : cases) {
    ASSERT_EQ(orvane_push_msg_set_type(push, c.type), ORVANE_RESOURCE_ERROR_NONE);
    ASSERT_EQ(orvane_notification_msg_set_type(noti, c.type), ORVANE_RESOURCE_ERROR_NONE);
    const std::string want = std::string("{\n\t\"noti_type\":\t") + c.printed + "\n}";
    EXPECT_EQ(PushText(push), want);
    EXPECT_EQ(NotiText(noti), want);
  }
  orvane_push_msg_destroy(push);
  orvane_notification_msg_destroy(noti);
}

// A view is copied as the item it stands for, whatever its kind; the tree it
// lives in is not touched, and the name goes only into the copy.
TEST(MessageConformance, PayloadsFromViewsAreCopiedAsTheirItems) {
  Payload p("{\"nested\": {\"a\": 1}, \"n\": 4}");
  orvane_payload_h nested = nullptr;
  orvane_payload_h number = nullptr;
  ASSERT_EQ(orvane_payload_get_object(p, "nested", &nested), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(orvane_payload_get_object(p, "n", &number), ORVANE_RESOURCE_ERROR_NONE);
  // Taken once both views exist, so the comparison further down covers just the two set_payload
  // calls.
  const std::string before = p.text();

  orvane_push_msg_h push = nullptr;
  orvane_notification_msg_h noti = nullptr;
  ASSERT_EQ(orvane_push_msg_create(&push), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(orvane_notification_msg_create(&noti), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(orvane_push_msg_set_payload(push, nested), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(orvane_notification_msg_set_payload(noti, "nm", nested), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(PushText(push), "{\n\t\"noti_payload\":\t{\n\t\t\"a\":\t1\n\t}\n}");
  // The name is appended to the copied object, behind its own members, which is why "a" comes
  // first. The push setter takes no name, so its copy above ends at "a".
  EXPECT_EQ(NotiText(noti),
            "{\n\t\"noti_payload\":\t{\n\t\t\"a\":\t1,\n\t\t\"noti_name_payload\":\t\"nm\"\n\t}\n}");
  EXPECT_EQ(p.text(), before);

  // The view and its tree may go: the message keeps its copy.
  orvane_payload_release_object(nested);
  // Overwriting "nested" with 0 drops the object the copy was made from. A message that still
  // shared nodes with the payload would no longer print {"a": 1} below.
  orvane_payload_set_int(p, "nested", 0);
  EXPECT_EQ(PushText(push), "{\n\t\"noti_payload\":\t{\n\t\t\"a\":\t1\n\t}\n}");

  // A number is copied as a number; the name added to it does not print.
  ASSERT_EQ(orvane_push_msg_set_payload(push, number), ORVANE_RESOURCE_ERROR_NONE);
  ASSERT_EQ(orvane_notification_msg_set_payload(noti, "nm", number), ORVANE_RESOURCE_ERROR_NONE);
  // Until here each message held a copy of the object {"a": 1}. A single noti_payload of 4 shows
  // that the setter replaced it.
  EXPECT_EQ(PushText(push), "{\n\t\"noti_payload\":\t4\n}");
  EXPECT_EQ(NotiText(noti), "{\n\t\"noti_payload\":\t4\n}");
  // This view stayed in use while its sibling "nested" was overwritten. It is released before p
  // leaves scope.
  orvane_payload_release_object(number);
  orvane_push_msg_destroy(push);
  orvane_notification_msg_destroy(noti);
}

TEST(MessageConformance, PushPayloadSetAgainReplacesItAndMovesLast) {
  orvane_push_msg_h push = nullptr;
  ASSERT_EQ(orvane_push_msg_create(&push), ORVANE_RESOURCE_ERROR_NONE);
  Payload first("{\"a\": 1}");
  Payload second("{\"b\": [true]}");
  orvane_push_msg_set_payload(push, first);
  // The code is set between the two payloads to make the order visible: replaced in place,
  // noti_payload would still print before noti_code.
  orvane_push_msg_set_code(push, "c");
  ASSERT_EQ(orvane_push_msg_set_payload(push, second), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(PushText(push),
            "{\n\t\"noti_code\":\t\"c\",\n\t\"noti_payload\":\t{\n\t\t\"b\":\t[true]\n\t}\n}");
  orvane_push_msg_destroy(push);
}

// Sends to a service: the printed text, every time, over any handle.
class MessageSend : public ConnectedTest {
 protected:
  // The base comes first here and last in TearDown, so the messages are made and destroyed while
  // the base fixture is set up.
  void SetUp() override {
    ConnectedTest::SetUp();
    ASSERT_EQ(orvane_push_msg_create(&push), ORVANE_RESOURCE_ERROR_NONE);
    ASSERT_EQ(orvane_notification_msg_create(&noti), ORVANE_RESOURCE_ERROR_NONE);
  }
  void TearDown() override {
    orvane_push_msg_destroy(push);
    orvane_notification_msg_destroy(noti);
    ConnectedTest::TearDown();
  }

  // Keeps the message text of each request recorded for one method, in the order requests() gives
  // them, so push and notification sends are checked apart.
  std::vector<std::string> Sent(std::int32_t method) {
    std::vector<std::string> out;
    for (const auto& r : service.requests(method)) out.push_back(r.message);
    return out;
  }

 public:  // reached from the cases' lambdas
  // Null until SetUp fills them. GoogleTest runs TearDown even when an ASSERT ended SetUp early,
  // so the handles must have a defined value from the start.
  orvane_push_msg_h push = nullptr;
  orvane_notification_msg_h noti = nullptr;
};

TEST_F(MessageSend, EmptyRepeatedAndChangedMessages) {
  EXPECT_EQ(orvane_send_push_msg(client.handle, push), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_send_notification_msg(client.handle, noti), ORVANE_RESOURCE_ERROR_NONE);
  EXPECT_EQ(orvane_send_push_msg(client.handle, push), ORVANE_RESOURCE_ERROR_NONE);
  orvane_push_msg_set_uri(push, "/u");
  EXPECT_EQ(orvane_send_push_msg(client.handle, push), ORVANE_RESOURCE_ERROR_NONE);
  // Three push sends give three entries: two empty objects, then the one with the uri. Were an
  // unchanged message skipped, the second "{\n}" would be absent.
  EXPECT_EQ(Sent(ovwire::kSendPushMsg),
            (std::vector<std::string>{"{\n}", "{\n}", "{\n\t\"noti_uri\":\t\"/u\"\n}"}));
  EXPECT_EQ(Sent(ovwire::kSendNotificationMsg), std::vector<std::string>{"{\n}"});
  EXPECT_EQ(PushText(push), "{\n\t\"noti_uri\":\t\"/u\"\n}");  // a send consumes nothing
}

// A message depends on no handle: built before one exists, it is sent over
// a later handle after the first one is gone.
TEST_F(MessageSend, MessagesOutliveTheHandle) {
  orvane_notification_msg_set_uri(noti, "/n");
  ASSERT_EQ(orvane_send_notification_msg(client.handle, noti), ORVANE_RESOURCE_ERROR_NONE);
  client.deinitialize();
  Client second;
  second.connect();
  // Exactly one CONNECTED status is required before the send; without a connection, a failed send
  // would tell nothing about the message.
  ASSERT_EQ(second.statuses, std::vector<int>{ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED});
  ASSERT_EQ(orvane_send_notification_msg(second.handle, noti), ORVANE_RESOURCE_ERROR_NONE);
  // Both handles reach the same service, so its record holds the same text twice, once for each
  // send.
  EXPECT_EQ(Sent(ovwire::kSendNotificationMsg),
            (std::vector<std::string>{"{\n\t\"noti_uri\":\t\"/n\"\n}",
                                      "{\n\t\"noti_uri\":\t\"/n\"\n}"}));
}

TEST_F(MessageSend, RefusalsOfTheServiceAreMappedAndLogged) {
  // Just -13 has an error of its own here. The negative -1 and the positive 7 both end as
  // OPERATION_FAILED, so a reply above zero counts as a refusal too.
  const struct {
    std::int32_t reply;
    int rc;
  } replies[] = {{-13, ORVANE_RESOURCE_ERROR_PERMISSION_DENIED},
                 {-1, ORVANE_RESOURCE_ERROR_OPERATION_FAILED},
                 {7, ORVANE_RESOURCE_ERROR_OPERATION_FAILED}};
  // The log names two functions: func opens both lines, and invoke is the proxy call that the
  // second one reports as failed.
  const struct {
    std::int32_t method;
    const char* func;
    const char* invoke;
    std::function<int(MessageSend*)> send;
  } families[] = {
      {ovwire::kSendPushMsg, "orvane_send_push_msg", "rpc_port_proxy_ov_resource_invoke_send_push_msg",
       [](MessageSend* t) { return orvane_send_push_msg(t->client.handle, t->push); }},
      {ovwire::kSendNotificationMsg, "orvane_send_notification_msg",
       "rpc_port_proxy_ov_resource_invoke_send_notification_msg",
       [](MessageSend* t) { return orvane_send_notification_msg(t->client.handle, t->noti); }},
  };
  for (const auto& f : families) {
    for (const auto& r : replies) {
      SCOPED_TRACE(std::string(f.func) + " " + std::to_string(r.reply));
      service.set_result(f.method, r.reply);
      // Cleared right before the send, so the count of two lines below belongs to this send alone.
      log.clear();
      EXPECT_EQ(f.send(this), r.rc);
      std::vector<LogLine> lines;
      // Lines under other tags are left out, so they cannot upset the count or the order checked
      // next.
      for (const auto& line : log.lines())
        if (line.tag == "OV-RIVAVU-API") lines.push_back(line);
      ASSERT_EQ(lines.size(), 2u) << log.dump();
      EXPECT_EQ(lines[0].prio, 3);
      const std::string head = std::string("orvane_notification : ") + f.func + "(";
      // rfind from position 0 can match at the start alone, which makes this a prefix test. What
      // the line shows between the parentheses is left open.
      EXPECT_EQ(lines[0].text.rfind(head, 0), 0u) << lines[0].text;
      EXPECT_NE(lines[0].text.find(") >>>>>>>> called"), std::string::npos) << lines[0].text;
      EXPECT_EQ(lines[1].prio, 6);
      // The log keeps the service's own number: for the reply 7 it says err=[7], while the caller
      // gets OPERATION_FAILED.
      EXPECT_TRUE(IsLine(lines[1].text, "orvane_notification", f.func,
                         std::string(f.invoke) + "() failed, err=[" + std::to_string(r.reply) +
                             "]\n"))
          << lines[1].text;
    }
    // Puts the method back to success, so the refusal does not outlast this family's rounds.
    service.set_result(f.method, 0);
  }
}

}  // namespace
}  // namespace orvane_test
