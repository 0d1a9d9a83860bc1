// The C++ binding's header on its own, with a use of each part so that its
// templates are compiled too. Built by CTest under strict warnings.
#include <orvane/resource.hpp>

namespace {

[[maybe_unused]] std::error_code use_everything() {
  auto resource = orvane::Resource::create(
      [](const orvane::ConnectionEvent& e) { (void)orvane::to_string(e.state); },
      orvane::ResourceOptions{orvane::ReconnectPolicy{}, {}});
  if (!resource) return resource.error();
  auto payload = orvane::Payload::create();
  if (!payload) return payload.error();
  if (auto e = payload->set_bool_array("b", {true})) return e;
  (void)payload->get_string_array("s");
  (void)payload->get_object_array("o");
  (void)payload->get_bool_array("b");
  (void)payload->get_bytes("y");
  (void)payload->add_link("/l", *orvane::Payload::create());
  (void)resource->set_request_handler([](const orvane::Request& r) {
    (void)r.respond(r.body(), true);
  });
  (void)resource->set_registration_handler([](bool) {});
  auto push = orvane::PushMessage::create();
  if (!push) return push.error();
  push->uri("/u").type(1).code("c").payload(*payload);
  (void)resource->get_uris();
  return resource->send(*push);
}

}  // namespace
