// Messages when cJSON runs out of memory: create reports it with a NULL
// handle, and a setter that cannot build or link its member reports
// OUT_OF_MEMORY and leaves the message as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "log_capture.hh"
#include "message/internal.h"
#include "oom_hooks.hh"
#include "payload_test_util.hh"

namespace {

using orvane_test::ExpectOnlyError;
using orvane_test::FailCJsonAfter;
using orvane_test::LogCapture;
using orvane_test::Payload;
using orvane_test::Text;
using orvane_test::RetryUnderLimit;

constexpr char kUnit[] = "orvane_notification";

TEST(MessageOutOfMemory, CreateReportsTheMissingObject) {
  // Each handle starts as the address of its own variable, not NULL, so the checks below prove
  // that create wrote the NULL itself.
  orvane_push_msg_h push = reinterpret_cast<orvane_push_msg_h>(&push);
  orvane_notification_msg_h noti = reinterpret_cast<orvane_notification_msg_h>(&noti);
  LogCapture log;
  {
    // The inner block ends the limit before the handle and the log are checked.
    FailCJsonAfter limit(0);
    EXPECT_EQ(orvane_push_msg_create(&push), ORVANE_RESOURCE_ERROR_OPERATION_FAILED);
  }
  EXPECT_EQ(push, nullptr);
  ExpectOnlyError(log, kUnit, "orvane_push_msg_create", "Json creation is failed\n");
  log.clear();
  {
    FailCJsonAfter limit(0);
    EXPECT_EQ(orvane_notification_msg_create(&noti), ORVANE_RESOURCE_ERROR_OPERATION_FAILED);
  }
  EXPECT_EQ(noti, nullptr);
  ExpectOnlyError(log, kUnit, "orvane_notification_msg_create", "Json creation is failed\n");
}

// One setter with its expected result. call receives both messages and changes one; push must name
// that same one, since it picks the tree that is compared.
struct SetterCase {
  const char* func;
  std::function<int(orvane_push_msg_h, orvane_notification_msg_h)> call;
  bool push;  // which message the case changes
  std::string after;
};

TEST(MessageOutOfMemory, SettersLeaveTheMessageAsItWas) {
  // Nested on purpose: copying it takes several allocations, so memory can run out halfway through
  // the copy.
  Payload p("{\"x\": {\"y\": [1, 2]}}");
  // The lambdas capture by value, so they take this plain handle and not the Payload object that
  // owns it.
  orvane_payload_h ph = p;
  // Left without its closing brace, so that a case can append a new member and close the object
  // itself.
  const std::string start = "{\n\t\"noti_uri\":\t\"/old\",\n\t\"noti_payload\":\t{\n\t}";
  const std::string named = "\t\"noti_payload\":\t{\n\t\t\"noti_name_payload\":\t\"gone\"\n\t}";
  // A member set again moves last: after a new uri, noti_payload leads. Type and code were not
  // there before and are simply appended.
  const std::vector<SetterCase> cases = {
      {"orvane_push_msg_set_uri", [](auto m, auto) { return orvane_push_msg_set_uri(m, "/new"); }, true,
       "{\n\t\"noti_payload\":\t{\n\t},\n\t\"noti_uri\":\t\"/new\"\n}"},
      {"orvane_push_msg_set_type", [](auto m, auto) { return orvane_push_msg_set_type(m, 3); }, true,
       start + ",\n\t\"noti_type\":\t3\n}"},
      {"orvane_push_msg_set_code", [](auto m, auto) { return orvane_push_msg_set_code(m, "c"); }, true,
       start + ",\n\t\"noti_code\":\t\"c\"\n}"},
      {"orvane_push_msg_set_payload", [=](auto m, auto) { return orvane_push_msg_set_payload(m, ph); }, true,
       "{\n\t\"noti_uri\":\t\"/old\",\n\t\"noti_payload\":\t{\n\t\t\"x\":\t{\n\t\t\t\"y\":\t[1, 2]\n"
       "\t\t}\n\t}\n}"},
      {"orvane_notification_msg_set_uri", [](auto, auto m) { return orvane_notification_msg_set_uri(m, "/new"); },
       false, "{\n" + named + ",\n\t\"noti_uri\":\t\"/new\"\n}"},
      {"orvane_notification_msg_set_type", [](auto, auto m) { return orvane_notification_msg_set_type(m, -1); },
       false, "{\n\t\"noti_uri\":\t\"/old\",\n" + named + ",\n\t\"noti_type\":\t-1\n}"},
      {"orvane_notification_msg_set_payload",
       [=](auto, auto m) { return orvane_notification_msg_set_payload(m, "nm", ph); }, false,
       "{\n\t\"noti_uri\":\t\"/old\",\n\t\"noti_payload\":\t{\n\t\t\"x\":\t{\n\t\t\t\"y\":\t[1, 2]\n"
       "\t\t},\n\t\t\"noti_name_payload\":\t\"nm\"\n\t}\n}"},
  };
  Payload empty;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.func);
    orvane_push_msg_h push = nullptr;
    orvane_notification_msg_h noti = nullptr;
    ASSERT_EQ(orvane_push_msg_create(&push), ORVANE_RESOURCE_ERROR_NONE);
    ASSERT_EQ(orvane_notification_msg_create(&noti), ORVANE_RESOURCE_ERROR_NONE);
    orvane_push_msg_set_uri(push, "/old");
    orvane_push_msg_set_payload(push, empty);
    orvane_notification_msg_set_uri(noti, "/old");
    orvane_notification_msg_set_payload(noti, "gone", empty);
    // Points into the message and is printed again after each attempt, so it relies on the setters
    // keeping the same root node.
    const cJSON* changed = c.push ? push->root : noti->root;
    const std::string before = Text(changed);
    LogCapture log;
    const int failures = RetryUnderLimit(
        log, [] {}, [&] { return c.call(push, noti); },
        [&](int rc, int n) {
          SCOPED_TRACE(n);
          EXPECT_EQ(rc, ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY);
          ExpectOnlyError(log, kUnit, c.func, "Memory allocation is failed\n");
          // A setter that dropped the old member before the new one was ready to link would fail
          // here, with "/old" or the old payload gone.
          EXPECT_EQ(Text(changed), before);
        });
    // Without at least one failed attempt the checks above would not have run, and the case would
    // prove nothing.
    EXPECT_GE(failures, 1);
    // The successful call works on the message the failed ones left behind, so a leftover from
    // them would show as an extra or misplaced member.
    EXPECT_EQ(Text(changed), c.after);
    orvane_push_msg_destroy(push);
    orvane_notification_msg_destroy(noti);
  }
}

}  // namespace
