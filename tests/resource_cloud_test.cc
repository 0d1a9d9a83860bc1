// The cloud registration status (registration and change filter) and the
// list of resource URIs.
#include <cstdlib>
#include <string>
#include <vector>

#include "resource_fixture.hh"

namespace orvane_test {
namespace {

// Drives a connected client against a fake service and checks which cloud registration statuses
// and URI lists reach the application. A registration hands the service a delegate; an event sent
// on it passes through the proxy to the handler, which compares it with last_cloud_reg_status on
// the handle and calls the callback on a change. A successful registration puts that filter back
// to -1, while registered_cloud_reg_status_cb is a slot outside the handle. The URI tests set the
// service's list and result before the call, then look at what the out-pointers hold.
class RegStatusTest : public ConnectedTest {
 public:
  // Gets the fixture back from the user data that set() passes. The status is recorded before the
  // hook runs, so a hook that releases the handle still leaves its status in heard.
  static void status_cb(orvane_resource_h h, bool status, void* self) {
    auto* t = static_cast<RegStatusTest*>(self);
    EXPECT_EQ(h, t->client.handle);
    t->heard.push_back(status);
    if (t->inside) t->inside(h);
  }

  // With nullptr the registration still goes to the service, there is just nobody to tell.
  int set(orvane_resource_cloud_registration_status_cb cb = status_cb) {
    return orvane_resource_set_cloud_registration_status_cb(client.handle, cb, this);
  }

  // Sends the statuses to d in order and runs the loop until the proxy has
  // handled them all.
  void send(const ovwire::Delegate& d, std::initializer_list<bool> statuses) {
    // Counts handled events, not delivered ones, so statuses the filter drops are waited for too.
    // With 5 already logged, one more status gives a target of 6. The target is taken before
    // sending, and the log must not be cleared until the wait is over.
    const int target = events_handled() + static_cast<int>(statuses.size());
    for (bool s : statuses) service.send_reg_status_event(d, s);
    // A timeout leaves this helper only; the calling test goes on to its own checks.
    ASSERT_TRUE(run_default_loop_until([&] { return events_handled() >= target; }));
  }
  void send(std::initializer_list<bool> statuses) {
    send(service.last_reg_status_delegate(), statuses);
  }

  int events_handled() const { return log.count("[__RPC_PORT__] endpoint(", 4, "RPC_PORT_PROXY"); }

  std::vector<bool> heard;
  std::function<void(orvane_resource_h)> inside;
};

TEST_F(RegStatusTest, OnlyChangesReachTheCallback) {
  ASSERT_EQ(set(), ORVANE_RESOURCE_ERROR_NONE);
  const auto sets = service.requests(ovwire::kSetCloudRegStatusCb);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].delegate.id, ovwire::kCloudRegStatusDelegate);
  // One registration serves any number of events, so the delegate must survive its first call.
  EXPECT_FALSE(sets[0].delegate.one_shot);

  // The first status after a registration passes whatever its value, even
  // the handle's initial 0.
  send({false, false, true, true, false});
  // Traced: false passes as the first, the second false is dropped, true passes, the second true
  // is dropped, and the last false passes as a change.
  EXPECT_EQ(heard, (std::vector<bool>{false, true, false}));
  // The handler is entered for the dropped statuses as well: the filtering happens inside it, not
  // in the service or the proxy.
  EXPECT_EQ(trace_count(log, "_resource_cloud_reg_status_cb"), 5);

  // Unset then set again: the same status as last delivered passes again.
  ASSERT_EQ(orvane_resource_unset_cloud_registration_status_cb(client.handle),
            ORVANE_RESOURCE_ERROR_NONE);
  // The 0 left here would block another false, so it is the new registration that must reset the
  // filter.
  EXPECT_EQ(client.handle->last_cloud_reg_status, 0);  // survives unset
  EXPECT_EQ(service.requests(ovwire::kUnsetCloudRegStatusCb).size(), 1u);
  ASSERT_EQ(set(), ORVANE_RESOURCE_ERROR_NONE);
  heard.clear();
  send({false});
  EXPECT_EQ(heard, std::vector<bool>{false});
}

TEST_F(RegStatusTest, NullCallbackStillMovesTheFilter) {
  ASSERT_EQ(set(nullptr), ORVANE_RESOURCE_ERROR_NONE);
  // -1 stands for no status yet; it equals neither false (0) nor true (1), which is why the first
  // status gets through.
  EXPECT_EQ(client.handle->last_cloud_reg_status, -1);
  send({true});
  EXPECT_EQ(client.handle->last_cloud_reg_status, 1);
  EXPECT_TRUE(heard.empty());
}

TEST_F(RegStatusTest, UnsetForgetsTheDelegate) {
  ASSERT_EQ(set(), ORVANE_RESOURCE_ERROR_NONE);
  // Copied before the unset so that an event can still be sent on the old delegate afterwards.
  const ovwire::Delegate d = service.last_reg_status_delegate();
  service.set_result(ovwire::kUnsetCloudRegStatusCb, -13);
  EXPECT_EQ(orvane_resource_unset_cloud_registration_status_cb(client.handle),
            ORVANE_RESOURCE_ERROR_PERMISSION_DENIED);
  EXPECT_TRUE(has_error(
      log, "orvane_resource_unset_cloud_registration_status_cb",
      "rpc_port_proxy_ov_resource_invoke_unset_cloud_reg_status_cb() failed, err=[-13]\n"));
  // The service refused, yet the client's own side is cleared all the same.
  EXPECT_EQ(client.handle->cloud_reg_status_cb, nullptr);
  EXPECT_EQ(orvane::registered_cloud_reg_status_cb, nullptr);
  // send() returns after the proxy has handled the event, so an empty heard means it was dropped,
  // not that it is still on its way.
  send(d, {true});
  EXPECT_TRUE(heard.empty());
}

TEST_F(RegStatusTest, RefusedRegistrationLeavesNothingBehind) {
  struct Verdict {
    std::int32_t result;
    int code;
  };
  for (const Verdict& v : {Verdict{-13, ORVANE_RESOURCE_ERROR_PERMISSION_DENIED},
                           Verdict{2, ORVANE_RESOURCE_ERROR_OPERATION_FAILED}}) {
    SCOPED_TRACE(v.result);
    // Each round needs a fresh registration, since the refusal in the round before left the slot
    // empty.
    ASSERT_EQ(set(), ORVANE_RESOURCE_ERROR_NONE);
    // Moves the filter from -1 to 1. A refused call that wrongly reset it would then show in the
    // comparison below.
    send({true});
    const std::int32_t filter = client.handle->last_cloud_reg_status;
    service.set_result(ovwire::kSetCloudRegStatusCb, v.result);
    // Asks with a null callback, so a handle field overwritten too early would differ from
    // status_cb.
    EXPECT_EQ(set(nullptr), v.code);
    EXPECT_TRUE(has_error(log, "orvane_resource_set_cloud_registration_status_cb",
                          "rpc_port_proxy_ov_resource_invoke_set_cloud_reg_status_cb() failed, "
                          "err=[" + std::to_string(v.result) + "]\n"));
    EXPECT_EQ(orvane::registered_cloud_reg_status_cb, nullptr);
    // The earlier callback fields and the filter stay as they were.
    EXPECT_EQ(client.handle->cloud_reg_status_cb, &status_cb);
    EXPECT_EQ(client.handle->last_cloud_reg_status, filter);
    // Neither the refused delegate nor the one it replaced is called.
    const ovwire::Delegate refused = service.last_reg_status_delegate();
    heard.clear();
    // false differs from the filter's 1, so the filter cannot be what keeps the callback silent.
    send(refused, {false});
    EXPECT_TRUE(heard.empty());
    // Without this the next round's first registration would be refused as well.
    service.set_result(ovwire::kSetCloudRegStatusCb, 0);
  }
}

TEST_F(RegStatusTest, ChangesFromInsideTheCallback) {
  struct Case {
    const char* name;
    std::function<void(RegStatusTest&, orvane_resource_h)> act;
    // True when the act releases the handle. That case has to stay last, because the next round
    // would register on a null handle.
    bool released;
  };
  const Case cases[] = {
      {"set",
       [](RegStatusTest& t, orvane_resource_h) {
         EXPECT_EQ(t.set(), ORVANE_RESOURCE_ERROR_NONE);
       },
       false},
      {"unset",
       [](RegStatusTest&, orvane_resource_h h) {
         EXPECT_EQ(orvane_resource_unset_cloud_registration_status_cb(h),
                   ORVANE_RESOURCE_ERROR_NONE);
       },
       false},
      {"deinitialize",
       [](RegStatusTest& t, orvane_resource_h h) {
         EXPECT_EQ(orvane_resource_deinitialize(h), ORVANE_RESOURCE_ERROR_NONE);
         t.client.handle = nullptr;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(set(), ORVANE_RESOURCE_ERROR_NONE);
    // Kept from before the act; both set and unset inside the callback must make this delegate
    // stale.
    const ovwire::Delegate d = service.last_reg_status_delegate();
    heard.clear();
    inside = [&](orvane_resource_h h) {
      inside = nullptr;
      c.act(*this, h);
    };
    service.send_reg_status_event(d, true);
    ASSERT_TRUE(run_default_loop_until([&] { return heard.size() == 1; }));
    if (c.released) {
      // The service seeing the connection close shows that the proxy went away although its own
      // event was being dispatched.
      EXPECT_TRUE(run_default_loop_until([&] { return service.connected_count() == 0; }));
      EXPECT_EQ(orvane::registered_cloud_reg_status_cb, nullptr);
      continue;
    }
    // The value changes from true to false, so only the stale delegate explains why heard stays at
    // one entry.
    send(d, {false});
    EXPECT_EQ(heard.size(), 1u);
  }
}

TEST(ResourceRegStatus, EventWithoutHandleIsOnlyLogged) {
  LogCapture log;
  orvane::_resource_cloud_reg_status_cb(nullptr, true);
  EXPECT_EQ(trace_count(log, "_resource_cloud_reg_status_cb"), 1);
  EXPECT_TRUE(has_error(log, "_resource_cloud_reg_status_cb", "ov_inst is NULL\n"));
}

// What get_uris hands out, freed the documented way (each string, then the
// array); a leak or a double free shows under the address sanitizer.
class UrisTest : public ConnectedTest {};

TEST_F(UrisTest, ListsTheServicesUris) {
  struct Case {
    std::vector<std::string> uris;
    std::int32_t result;
    int code;
  };
  const Case cases[] = {
      {{}, 0, ORVANE_RESOURCE_ERROR_NONE},
      {{"/light/1", "/switch", "/a/very/long/resource/uri"}, 0, ORVANE_RESOURCE_ERROR_NONE},
      {{"/kept/by/the/reply"}, -13, ORVANE_RESOURCE_ERROR_PERMISSION_DENIED},
      {{"/x"}, 9, ORVANE_RESOURCE_ERROR_OPERATION_FAILED},
  };
  for (const Case& c : cases) {
    // Gives each case its own label: 0, 300, 87 (100 - 13) and 109.
    SCOPED_TRACE(c.uris.size() * 100 + c.result);
    service.set_uris(c.uris);
    service.set_result(ovwire::kGetUris, c.result);
    log.clear();
    int count = 77;
    // A non-null marker that is never dereferenced. Success with an empty list must replace it
    // with null, and failure must leave it alone.
    char** uris = reinterpret_cast<char**>(&count);
    ASSERT_EQ(orvane_resource_get_uris(client.handle, &count, &uris), c.code);
    if (c.code != ORVANE_RESOURCE_ERROR_NONE) {
      // Nothing is handed out on failure.
      EXPECT_EQ(count, 77);
      EXPECT_EQ(uris, reinterpret_cast<char**>(&count));
      EXPECT_TRUE(has_error(log, "orvane_resource_get_uris",
                            "rpc_port_proxy_ov_resource_invoke_get_uris() failed, err=[" +
                                std::to_string(c.result) + "]\n"));
      continue;
    }
    // Stops the test before the loop could index past the expected list.
    ASSERT_EQ(count, static_cast<int>(c.uris.size()));
    if (c.uris.empty()) {
      EXPECT_EQ(uris, nullptr);
    }
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(std::string(uris[i]), c.uris[i]);
      free(uris[i]);
    }
    free(uris);
  }
  // The two failing calls reached the service too.
  EXPECT_EQ(service.requests(ovwire::kGetUris).size(), 4u);
}

// A null out-pointer fails, but only after the service has been asked.
TEST_F(UrisTest, NullOutPointersFailAfterAsking) {
  int count = 0;
  char** uris = nullptr;
  struct Case {
    std::vector<std::string> uris;
    int* count;
    char*** list;
  };
  // The last case has no strings to copy, and null out-pointers must fail there as well.
  const Case cases[] = {
      {{"/a", "/b"}, nullptr, &uris},
      {{"/a", "/b"}, &count, nullptr},
      {{}, nullptr, nullptr},
  };
  std::size_t asked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(asked);
    service.set_uris(c.uris);
    log.clear();
    EXPECT_EQ(orvane_resource_get_uris(client.handle, c.count, c.list),
              ORVANE_RESOURCE_ERROR_OPERATION_FAILED);
    // Goes 1, 2, 3 over the cases: each failing call has asked exactly once.
    EXPECT_EQ(service.requests(ovwire::kGetUris).size(), ++asked);
    EXPECT_EQ(count_client_lines(log, 6, "orvane_resource_get_uris",
                                 "> rpc_port_array_string_get_array_strings() failed, err=[-1]\n"),
              1)
        << log.dump();
    // Where just one pointer is null, the other output must stay untouched, so no half result is
    // handed out.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(uris, nullptr);
  }
}

}  // namespace
}  // namespace orvane_test
