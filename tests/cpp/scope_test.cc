// Scopes around a Resource: a Registration unsets its handler when it ends
// (unless replaced since, or the Resource is gone), and one Resource lives
// per process.
#include <string>

#include "cpp_fixture.hh"

namespace orvane_test {
namespace {

using orvane::Registration;
using orvane::Request;

TEST_F(CppResourceTest, ARegistrationUnsetsItsHandlerWhenItEnds) {
  create_connected();
  {
    auto reg = resource.scoped_request_handler([](const Request&) {});
    ASSERT_TRUE(reg);
    EXPECT_TRUE(reg->active());
    auto status = resource.scoped_registration_handler([](bool) {});
    ASSERT_TRUE(status);
  }
  EXPECT_EQ(service->requests(ovwire::kUnsetRequestCb).size(), 1u);
  EXPECT_EQ(service->requests(ovwire::kUnsetCloudRegStatusCb).size(), 1u);

  // Replaced since: ending it leaves the newer handler alone.
  std::string which;
  {
    Registration reg = resource.scoped_request_handler([&](const Request&) { which = "a"; }).value();
    ASSERT_FALSE(resource.set_request_handler([&](const Request&) { which = "b"; }));
    EXPECT_FALSE(reg.active());
  }
  ASSERT_TRUE(request(1, "/x", 0, "{}"));
  EXPECT_EQ(which, "b");
  EXPECT_EQ(service->requests(ovwire::kUnsetRequestCb).size(), 1u);

  // Released: the handler stays.
  resource.scoped_request_handler([&](const Request&) { which = "c"; }).value().release();
  ASSERT_TRUE(request(2, "/x", 0, "{}"));
  EXPECT_EQ(which, "c");
}

TEST_F(CppResourceTest, ARegistrationOutlivingItsResourceDoesNothing) {
  create_connected();
  Registration reg = resource.scoped_request_handler([](const Request&) {}).value();
  Registration moved = std::move(reg);
  EXPECT_FALSE(reg.active());  // NOLINT: a moved-from Registration is empty
  EXPECT_TRUE(moved.active());
  resource.reset();
  EXPECT_FALSE(moved.active());
  moved.reset();  // AddressSanitizer would see a touch of the freed Resource
  EXPECT_TRUE(service->requests(ovwire::kUnsetRequestCb).empty());
}

TEST_F(CppResourceTest, OneResourceLivesAtATime) {
  create_connected();
  const std::size_t seen = events.size();
  auto second = create();
  EXPECT_EQ(second.error(), std::errc::device_or_resource_busy);
  EXPECT_EQ(events.size(), seen);  // the second reported nothing
  EXPECT_TRUE(resource.connected());  // and the first is untouched
  orvane::Resource moved = std::move(resource);  // a move is still the one
  EXPECT_EQ(create().error(), std::errc::device_or_resource_busy);
  moved.reset();
  auto third = create();
  ASSERT_TRUE(third) << third.error().message();
  resource = std::move(*third);
  EXPECT_TRUE(wait_for(ConnectionState::connected, 2));
}

TEST_F(CppResourceTest, AResourceReleasedInsideItsHandlerFreesItsPlace) {
  create_connected();
  bool again = false;
  ASSERT_FALSE(resource.set_request_handler([&](const Request&) {
    resource.reset();
    auto next = create();  // the C handle is gone already: a new one may start
    again = static_cast<bool>(next);
  }));
  service->send_request_event(service->last_request_delegate(), 1, "/x", 0, "{}");
  ASSERT_TRUE(run_default_loop_until([&] { return again; }));
}

}  // namespace
}  // namespace orvane_test
