// The service-side codec against the proxy's own encoding and decoding.
#include <gtest/gtest.h>

#include "ov_wire.hh"
#include "proxy_harness.hh"
#include "proxy/internal.h"

using namespace orvane::proxy;
using namespace orvane_test;

namespace {

// Checks the service-side codec in ovwire against the proxy code, so that the two ends of the
// connection cannot drift apart. Requests are written field by field into a parcel, passed through
// reread() and given to decode_request. In the other direction, replies and events made by ovwire
// are read with the proxy's own array reader and event dispatcher. Those parcels start with a
// marker, 0 for a reply and 1 for an event, which has to be read before the rest.
Parcel request(const std::function<void(rpc_port_parcel_h)>& write) {
  rpc_port_parcel_h p = nullptr;
  rpc_port_parcel_create(&p);
  write(p);
  return reread(Parcel(p).get());
}

// Starts at -1, so a failed read cannot pass for a reply or an event. It also moves the parcel on
// to the fields behind the marker.
int read_marker(rpc_port_parcel_h p) {
  int marker = -1;
  rpc_port_parcel_read_int32(p, &marker);
  return marker;
}

// A known method number makes decode_request return true even when fields are missing; complete
// then tells whether all of them could be read.
TEST(OvWireDecode, FieldsOfEachMethodAndShortOnes) {
  auto* d = rpc_port_ov_resource_request_cb_create(nullptr, true, nullptr);
  struct Case {
    const char* name;
    std::function<void(rpc_port_parcel_h)> write;
    bool complete;
    std::function<void(const ovwire::Request&)> check;
  } cases[] = {
      {"send_response",
       [](auto p) {
         // The method number comes first, then the fields in a fixed order: request id, result,
         // uri, payload. Swapping two writes would make the decoder read one field as another.
         rpc_port_parcel_write_int32(p, 3);
         rpc_port_parcel_write_int32(p, 12);
         rpc_port_parcel_write_bool(p, true);
         rpc_port_parcel_write_string(p, "/u");
         rpc_port_parcel_write_string(p, "{}");
       },
       true,
       [](const ovwire::Request& r) {
         EXPECT_EQ(12, r.req_id);
         EXPECT_TRUE(r.result);
         EXPECT_EQ("/u", r.uri);
         EXPECT_EQ("{}", r.payload);
       }},
      {"send_response without payload",
       [](auto p) {
         rpc_port_parcel_write_int32(p, 3);
         rpc_port_parcel_write_int32(p, 12);
         rpc_port_parcel_write_bool(p, true);
         // The parcel ends before the payload, and the uri read up to that point is kept in the
         // request.
         rpc_port_parcel_write_string(p, "/u");
       },
       false, [](const ovwire::Request& r) { EXPECT_EQ("/u", r.uri); }},
      {"send_notify", [](auto p) {
         rpc_port_parcel_write_int32(p, 4);
         rpc_port_parcel_write_string(p, "/n");
         rpc_port_parcel_write_string(p, "{\"a\":1}");
       },
       true,
       [](const ovwire::Request& r) {
         EXPECT_EQ("/n", r.uri);
         EXPECT_EQ("{\"a\":1}", r.payload);
       }},
      {"send_push_msg", [](auto p) {
         rpc_port_parcel_write_int32(p, 5);
         rpc_port_parcel_write_string(p, "m");
       },
       true, [](const ovwire::Request& r) { EXPECT_EQ("m", r.message); }},
      {"send_notification_msg without message",
       [](auto p) { rpc_port_parcel_write_int32(p, 6); }, false, nullptr},
      {"set_request_cb through the delegate's own encoding",
       [d](auto p) {
         rpc_port_parcel_write_int32(p, 8);
         // The delegate writes itself with the proxy's parcelable, so a change to that encoding
         // shows up here. The decoder must find id 1, the sequence and the one-shot flag.
         rpc_port_parcel_write(p, &d->parcelable, d);
       },
       true,
       [d](const ovwire::Request& r) {
         EXPECT_EQ(1, r.delegate.id);
         EXPECT_EQ(d->sequence, r.delegate.sequence);
         EXPECT_TRUE(r.delegate.one_shot);
       }},
      {"set_cloud_reg_status_cb cut after the id",
       [](auto p) {
         rpc_port_parcel_write_int32(p, 10);
         // Only the id of the delegate is there, so the request is known but not complete.
         rpc_port_parcel_write_int32(p, 2);
       },
       false, nullptr},
      {"unset_request_cb", [](auto p) { rpc_port_parcel_write_int32(p, 9); }, true, nullptr},
      {"get_uris", [](auto p) { rpc_port_parcel_write_int32(p, 7); }, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parcel p = request(c.write);
    ovwire::Request r;
    ASSERT_TRUE(ovwire::decode_request(p.get(), &r));
    EXPECT_EQ(c.complete, r.complete);
    if (c.check) c.check(r);
  }
  // Destroyed only after the loop, because two of the lambdas use it.
  rpc_port_proxy_ov_resource_request_cb_destroy(d);
}

// Methods run from 2 to 11, so 1 and 12 are the nearest numbers outside. The 55 set beforehand
// shows that a refused parcel writes nothing to the request.
TEST(OvWireDecode, NotARequest) {
  for (int first : {0, 1, 12, -1}) {
    Parcel p = request([&](auto p) { rpc_port_parcel_write_int32(p, first); });
    ovwire::Request r;
    r.req_id = 55;
    EXPECT_FALSE(ovwire::decode_request(p.get(), &r)) << first;
    EXPECT_EQ(55, r.req_id);  // untouched
  }
  // Without even a method number there is nothing to decode, and the result is false as well.
  Parcel empty = request([](auto) {});
  ovwire::Request r;
  EXPECT_FALSE(ovwire::decode_request(empty.get(), &r));
}

TEST(OvWireMake, RepliesAsTheProxyReadsThem) {
  Parcel b(ovwire::make_bool_reply(true));
  Parcel in = reread(b.get());
  EXPECT_EQ(0, read_marker(in.get()));
  bool v = false;
  ASSERT_EQ(0, rpc_port_parcel_read_bool(in.get(), &v));
  EXPECT_TRUE(v);

  Parcel i(ovwire::make_int_reply(-13));
  in = reread(i.get());
  EXPECT_EQ(0, read_marker(in.get()));
  int result = 0;
  ASSERT_EQ(0, rpc_port_parcel_read_int32(in.get(), &result));
  EXPECT_EQ(-13, result);

  // The array comes before the result, and the empty string in the middle must keep its place, so
  // the count is 3.
  Parcel u(ovwire::make_uris_reply({"/a", "", "/c"}, 4));
  in = reread(u.get());
  EXPECT_EQ(0, read_marker(in.get()));
  rpc_port_array_string_h uris = nullptr;
  ASSERT_EQ(0, rpc_port_array_string_create(&uris));
  ASSERT_EQ(0, rpc_port_parcel_read(in.get(), &uris->parcelable, uris));
  ASSERT_EQ(3, uris->count);
  EXPECT_STREQ("/a", uris->array_strings[0]);
  EXPECT_STREQ("", uris->array_strings[1]);
  EXPECT_STREQ("/c", uris->array_strings[2]);
  ASSERT_EQ(0, rpc_port_parcel_read_int32(in.get(), &result));
  EXPECT_EQ(4, result);
  rpc_port_array_string_destroy(uris);
}

// Joins the callback's arguments into one string, so a single comparison covers their values and
// order.
struct Seen {
  std::string text;
  static void request(void* d, int req_id, const char* uri, int type, const char* body) {
    static_cast<Seen*>(d)->text =
        std::to_string(req_id) + " " + uri + " " + std::to_string(type) + " " + body;
  }
  static void status(void* d, bool s) { static_cast<Seen*>(d)->text = s ? "on" : "off"; }
};

TEST(OvWireMake, EventsAsTheProxyDispatchesThem) {
  Seen seen;
  auto* req = rpc_port_ov_resource_request_cb_create(&Seen::request, false, &seen);
  auto* st = rpc_port_ov_resource_cloud_reg_status_cb_create(&Seen::status, false, &seen);
  GList* list = nullptr;
  list = g_list_append(list, req);
  list = g_list_append(list, st);
  ovwire::Delegate dr{1, req->sequence, false};
  // Says one-shot although the delegate was created without it, to show which of the two flags
  // decides whether it stays in the list.
  ovwire::Delegate ds{2, st->sequence, true};

  Parcel e(ovwire::make_request_event(dr, 31, "/light", 2, "{\"x\":0}"));
  Parcel in = reread(e.get());
  EXPECT_EQ(1, read_marker(in.get()));
  // The marker has already been read, and the dispatcher goes on from there. Delegates 1 and 2 are
  // both in the list, so the right text also shows that the event reached the right one.
  __ov_resource_process_received_event(&list, in.get());
  EXPECT_EQ("31 /light 2 {\"x\":0}", seen.text);

  Parcel s(ovwire::make_reg_status_event(ds, true));
  in = reread(s.get());
  EXPECT_EQ(1, read_marker(in.get()));
  __ov_resource_process_received_event(&list, in.get());
  EXPECT_EQ("on", seen.text);
  EXPECT_EQ(2u, g_list_length(list));  // the event's one-shot flag is not the delegate's
  release_delegates(&list);
}

// Checks both ends of the range; a number outside it gives an empty string, not null.
TEST(OvWire, MethodNames) {
  EXPECT_STREQ("is_update_ready", ovwire::method_name(2));
  EXPECT_STREQ("get_uris", ovwire::method_name(7));
  EXPECT_STREQ("unset_cloud_reg_status_cb", ovwire::method_name(11));
  EXPECT_STREQ("", ovwire::method_name(1));
  EXPECT_STREQ("", ovwire::method_name(12));
}

}  // namespace
