// The C++ binding's header on its own, with a use of each part so that its
// templates are compiled too. Built by CTest under strict warnings.
#include <orvane/resource.hpp>

#include <string_view>

namespace {

// Nothing calls this function: compiling its body is the whole check, since each call with a
// lambda makes the compiler instantiate the template behind it. The attribute keeps strict
// warnings from rejecting an unused function with internal linkage.
[[maybe_unused]] std::error_code use_everything() {
  orvane::ResourceOptions options{orvane::ReconnectPolicy{}, {}};
  options.on_handler_exception = [](const char*, std::exception_ptr) {};
  auto resource = orvane::Resource::create(
      [](const orvane::ConnectionEvent& e) { (void)orvane::to_string(e.state); }, options);
  if (!resource) return resource.error();
  auto payload = orvane::Payload::create();
  if (!payload) return payload.error();
  // The test reads the opposite way to the two above: a Result is true when it holds a value,
  // while a setter's error code is true when the call failed.
  if (auto e = payload->set_bool_array("b", {true})) return e;
  (void)payload->get_string_array("s");
  (void)payload->get_object_array("o");
  (void)payload->get_bool_array("b");
  (void)payload->get_bytes(std::string_view("y"));
  (void)payload->add_link("/l", *orvane::Payload::create());
  (void)payload->members();
  (void)payload->kind("b");
  (void)payload->dump(orvane::Payload::Format::compact).value_or("");
  (void)payload->clone().transform([](const orvane::Payload& p) { return p.contains("b"); });
  (void)resource->set_request_handler([](const orvane::Request& r) {
    (void)r.respond(r.body(), true);
  });
  (void)resource->set_request_handler([](orvane::Request r) { (void)r.reject("no"); });
  (void)resource->set_registration_handler([](bool) {});
  // Declared after `resource`, so it is destroyed first, as locals end in reverse order.
  auto scoped = resource->scoped_registration_handler([](bool) {});
  orvane::Router router;
  router.add("/a").on_get([](orvane::Request& r, orvane::Router::Route& self) {
    (void)r.respond(self.state(), true);
  });
  // Takes the handler form without the route parameter, so both forms get compiled.
  router.add_prefix("/b/").on(orvane::RequestType::delete_, [](orvane::Request&) {});
  (void)router.attach(*resource);
  auto push = orvane::PushMessage::create();
  if (!push) return push.error();
  // The setters chain without a check for each; a refused value, such as a URI with a NUL inside,
  // shows up in the message's error().
  push->uri("/u").type(1).code("c").payload(*payload);
  (void)resource->get_uris();
  return resource->send(*push);
}

}  // namespace
