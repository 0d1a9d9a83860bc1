// Delegates at the parcel level: creation, encoding, and the dispatch of
// decoded events against a list, without a connection.
#include <gtest/gtest.h>

#include "proxy_harness.hh"
#include "common/log.h"
#include "proxy/internal.h"

using namespace orvane_test;
using namespace orvane::proxy;

namespace {

// Tests delegates without a connection: their numbering, their parcel form, and how a decoded
// event finds its delegate in a list. A delegate is identified by its kind's id, 1 for request and
// 2 for registration status, plus a sequence number counted per kind. The Dispatch fixture plays
// the service by writing an event parcel and passing it to the dispatcher together with its own
// list, and its callbacks record what they receive. The first sequence checks need a process in
// which no delegate was created before.
TEST(DelegateCreate, EachKindCountsOnItsOwnFromOne) {
  auto* r1 = rpc_port_ov_resource_request_cb_create(nullptr, false, nullptr);
  auto* r2 = rpc_port_ov_resource_request_cb_create(nullptr, true, nullptr);
  int tag = 0;
  auto* s1 = rpc_port_ov_resource_cloud_reg_status_cb_create(nullptr, true, &tag);
  ASSERT_TRUE(r1 && r2 && s1);
  EXPECT_EQ(1, r1->delegate_id);
  EXPECT_EQ(1, r1->sequence);
  EXPECT_EQ(2, r2->sequence);
  EXPECT_TRUE(r2->one_shot);
  EXPECT_EQ(2, s1->delegate_id);
  // Still 1 after two request delegates, so the kinds do not share a counter.
  EXPECT_EQ(1, s1->sequence);
  EXPECT_EQ(&tag, s1->user_data);
  EXPECT_EQ(0, rpc_port_proxy_ov_resource_request_cb_destroy(r1));
  EXPECT_EQ(0, rpc_port_proxy_ov_resource_request_cb_destroy(r2));
  EXPECT_EQ(0, rpc_port_proxy_ov_resource_cloud_reg_status_cb_destroy(s1));
  // Destroyed numbers are not reused.
  auto* r3 = rpc_port_ov_resource_request_cb_create(nullptr, false, nullptr);
  // Numbers 1 and 2 are free again but not taken, so an event still carrying one of them cannot
  // match a newer delegate.
  EXPECT_EQ(3, r3->sequence);
  rpc_port_proxy_ov_resource_request_cb_destroy(r3);
}

TEST(DelegateCreate, DestroyRefusesNull) {
  LogCapture log;
  EXPECT_EQ(-1, rpc_port_proxy_ov_resource_request_cb_destroy(nullptr));
  EXPECT_EQ(-1, rpc_port_proxy_ov_resource_cloud_reg_status_cb_destroy(nullptr));
  EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, "rpc_port_proxy_ov_resource_request_cb_destroy",
                             "Invalid parameter"));
  EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR,
                             "rpc_port_proxy_ov_resource_cloud_reg_status_cb_destroy",
                             "Invalid parameter"));
}

TEST(DelegateEncoding, IdSequenceOneShotAndBackAgain) {
  auto* d = rpc_port_ov_resource_cloud_reg_status_cb_create(nullptr, true, nullptr);
  Parcel p = new_parcel();
  ASSERT_EQ(0, rpc_port_parcel_write(p.get(), &d->parcelable, d));
  Parcel in = reread(p.get());
  int id = 0, seq = 0;
  bool one_shot = false;
  ASSERT_EQ(0, rpc_port_parcel_read_int32(in.get(), &id));
  ASSERT_EQ(0, rpc_port_parcel_read_int32(in.get(), &seq));
  ASSERT_EQ(0, rpc_port_parcel_read_bool(in.get(), &one_shot));
  EXPECT_EQ(2, id);
  EXPECT_EQ(d->sequence, seq);
  EXPECT_TRUE(one_shot);

  // Decoding into a request delegate makes the change visible: its id goes from 1 to 2, and the
  // sequence and one-shot flag are overwritten too.
  auto* back = rpc_port_ov_resource_request_cb_create(nullptr, false, nullptr);
  Parcel again = reread(p.get());
  ASSERT_EQ(0, rpc_port_parcel_read(again.get(), &back->parcelable, back));
  EXPECT_EQ(2, back->delegate_id);
  EXPECT_EQ(d->sequence, back->sequence);
  EXPECT_TRUE(back->one_shot);
  rpc_port_proxy_ov_resource_cloud_reg_status_cb_destroy(d);
  // The destroy function follows the kind the record was created as, not the id it now carries.
  rpc_port_proxy_ov_resource_request_cb_destroy(back);
}

TEST(DelegateEncoding, NullRecordMovesNothing) {
  using Fn = void (*)(rpc_port_parcel_h, void*);
  const struct {
    const char* func;
    Fn fn;
  } cases[] = {
      {"__ov_resource_request_cb_to", __ov_resource_request_cb_to},
      {"__ov_resource_request_cb_from", __ov_resource_request_cb_from},
      {"__ov_resource_cloud_reg_status_cb_to", __ov_resource_cloud_reg_status_cb_to},
      {"__ov_resource_cloud_reg_status_cb_from", __ov_resource_cloud_reg_status_cb_from},
  };
  for (const auto& c : cases) {
    LogCapture log;
    Parcel p = new_parcel();
    c.fn(p.get(), nullptr);
    EXPECT_TRUE(has_proxy_line(log, DLOG_ERROR, c.func, "Invalid parameter")) << log.dump();
    Parcel in = reread(p.get());
    int v = 0;
    // The failed read shows that the parcel stayed empty.
    EXPECT_NE(0, rpc_port_parcel_read_int32(in.get(), &v)) << c.func;
  }
}

// The dispatch step on a bare list: an event parcel as the service writes
// it, positioned after the frame marker.
class Dispatch : public ::testing::Test {
 public:
  // Releases what a test left linked, so tests free only the delegates they unlink themselves.
  ~Dispatch() override { release_delegates(&list); }

  // Joins the arguments with bars, so one comparison covers them all: request 11 becomes
  // "11|/u|3|{}".
  static void on_request(void* data, int req_id, const char* uri, int req_type,
                         const char* payload) {
    auto* self = static_cast<Dispatch*>(data);
    self->seen.push_back(std::to_string(req_id) + "|" + orvane::nz(uri) + "|" +
                         std::to_string(req_type) + "|" + orvane::nz(payload));
  }
  static void on_status(void* data, bool status) {
    static_cast<Dispatch*>(data)->seen.push_back(status ? "true" : "false");
  }

  // Dispatch runs inside this call, so seen and list can be checked as soon as it returns.
  void event(const std::function<void(rpc_port_parcel_h)>& fields) {
    Parcel p = new_parcel();
    fields(p.get());
    Parcel in = reread(p.get());
    __ov_resource_process_received_event(&list, in.get());
  }
  // The first three fields are the delegate's encoding and select the target; the remaining four
  // are the callback's arguments.
  void request_event(std::int32_t id, std::int32_t seq, bool one_shot, int req_id) {
    event([&](rpc_port_parcel_h p) {
      rpc_port_parcel_write_int32(p, id);
      rpc_port_parcel_write_int32(p, seq);
      rpc_port_parcel_write_bool(p, one_shot);
      rpc_port_parcel_write_int32(p, req_id);
      rpc_port_parcel_write_string(p, "/u");
      rpc_port_parcel_write_int32(p, 3);
      rpc_port_parcel_write_string(p, "{}");
    });
  }

  // The dispatcher takes the address of this head because unlinking the first delegate changes it.
  GList* list = nullptr;
  std::vector<std::string> seen;
};

TEST_F(Dispatch, FirstMatchingIdAndSequenceIsCalled) {
  auto* a = rpc_port_ov_resource_request_cb_create(&on_request, false, this);
  auto* s = rpc_port_ov_resource_cloud_reg_status_cb_create(&on_status, false, this);
  // The status delegate goes first, so the request event has to pass over an entry of the other
  // kind.
  list = g_list_append(list, s);
  list = g_list_append(list, a);
  request_event(1, a->sequence, false, 11);
  event([&](rpc_port_parcel_h p) {
    rpc_port_parcel_write_int32(p, 2);
    rpc_port_parcel_write_int32(p, s->sequence);
    // The first bool is the delegate's one-shot flag, the second the status itself. They differ,
    // so mixing them up would record "false".
    rpc_port_parcel_write_bool(p, false);
    rpc_port_parcel_write_bool(p, true);
  });
  EXPECT_EQ((std::vector<std::string>{"11|/u|3|{}", "true"}), seen);
}

TEST_F(Dispatch, UnknownIdsAreWarningsAndReadNoFurther) {
  // Covers the neighbours of the valid ids 1 and 2, then -1 and both ends of the signed 32-bit
  // range.
  for (std::int32_t id : {0, 3, -1, 0x7fffffff, static_cast<std::int32_t>(0x80000000)}) {
    LogCapture log;
    request_event(id, 1, false, 1);
    EXPECT_TRUE(has_proxy_line(log, DLOG_WARN, "__ov_resource_process_received_event",
                               "Unknown id(" + std::to_string(id) + ")"))
        << log.dump();
  }
  EXPECT_TRUE(seen.empty());
}

// An id that cannot be read counts as 0, which belongs to neither kind, so a truncated event calls
// nothing.
TEST_F(Dispatch, EventThatEndsEarlyIsAnUnknownIdZero) {
  LogCapture log;
  event([](rpc_port_parcel_h) {});
  EXPECT_TRUE(has_proxy_line(log, DLOG_WARN, "__ov_resource_process_received_event",
                             "Unknown id(0)"));
}

TEST_F(Dispatch, OneShotIsUnlinkedAfterItsCall) {
  auto* once = rpc_port_ov_resource_request_cb_create(&on_request, true, this);
  list = g_list_append(list, once);
  // Copied first, because the record must not be read after its one-shot call.
  const std::int32_t seq = once->sequence;
  // The event says false while the delegate was created with true: the delegate's own flag decides
  // the unlinking.
  request_event(1, seq, false, 1);
  EXPECT_EQ(nullptr, list);
  request_event(1, seq, false, 2);
  EXPECT_EQ(1u, seen.size());
}

// A callback of a delegate that runs again while it runs (a nested main
// loop dispatching a second event) and disposes itself in the inner call:
// the outer call must still find the record alive until it returns.
TEST_F(Dispatch, NestedCallOfTheSameDelegate) {
  struct Nest {
    Dispatch* test;
    rpc_port_ov_resource_request_cb_h self;
    int depth = 0;
  } nest{this, nullptr};
  auto cb = [](void* data, int, const char*, int, const char*) {
    auto* n = static_cast<Nest*>(data);
    // The outer call, depth 1, dispatches a second event from within the callback; the inner call,
    // depth 2, then removes the delegate while the outer one is still running.
    if (++n->depth == 1) {
      n->test->request_event(1, n->self->sequence, false, 2);
    } else {
      GList* link = g_list_find(n->test->list, n->self);
      // The link must still be there, so a one-shot delegate may not be unlinked before its
      // callback runs.
      ASSERT_NE(nullptr, link);
      n->test->list = g_list_delete_link(n->test->list, link);
      release_delegate(n->self);
    }
  };
  // The record can only be stored in nest after creation, which itself needs the address of nest.
  nest.self = rpc_port_ov_resource_request_cb_create(cb, true, &nest);
  list = g_list_append(list, nest.self);
  request_event(1, nest.self->sequence, false, 1);
  EXPECT_EQ(2, nest.depth);
  // The callback already unlinked the delegate, so both dispatches must cope with finding it gone
  // when they finish.
  EXPECT_EQ(nullptr, list);
}

}  // namespace
