// What the C++ binding adds on top of the C calls, side by side in one run:
// a typed getter (which checks the member's kind first) against the C
// getter, in allocations and in time as a ratio, and the allocations the
// binding makes to turn one request into a Request object.
//   orvane-bench-cpp [--quick]
#include <orvane/resource.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_count.hh"

namespace {

using Clock = std::chrono::steady_clock;

struct Side {
  double ns = 0;
  double allocs = 0;
};

// Runs fn `rounds` times; time and allocations per round.
template <class Fn>
Side measure(int rounds, Fn&& fn) {
  const unsigned long before = bench::alloc_counts().all;
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) fn();
  const auto ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return Side{ns / rounds, static_cast<double>(bench::alloc_counts().all - before) / rounds};
}

void getters(int members, int rounds) {
  orvane::Payload p = std::move(*orvane::Payload::create());
  std::vector<std::string> names;
  for (int i = 0; i < members; ++i) {
    names.push_back("member" + std::to_string(i));
    (void)p.set_int(names.back(), i);
  }
  long sink = 0;
  Side c = measure(rounds, [&] {
    for (const std::string& n : names) {
      int v = 0;
      orvane_payload_get_int(p.c_handle(), n.c_str(), &v);
      sink += v;
    }
  });
  Side cpp = measure(rounds, [&] {
    for (const std::string& n : names) sink += p.get_int(n).value_or(0);
  });
  std::printf("get_int, %3d members: C %8.0f ns, binding %8.0f ns, ratio %.2f; "
              "allocations per read C %.2f, binding %.2f%s\n",
              members, c.ns, cpp.ns, cpp.ns / c.ns, c.allocs / members, cpp.allocs / members,
              sink == -1 ? "" : "");
}

// One request through the binding's dispatch, on a connection that is gone
// (so nothing is sent and only the binding's own work is counted).
void requests(int rounds) {
  orvane::detail::ResourceCore core({}, {});
  core.request.fn = std::make_shared<orvane::detail::ResourceCore::RequestHandler>(
      [](orvane::Request&& r) { (void)r.respond(r.body(), true); });
  orvane::Payload body = std::move(*orvane::Payload::create());
  Side answered = measure(rounds, [&] { core.dispatch(1, "/light/1/switch", 0, body.c_handle()); });
  core.request.fn = std::make_shared<orvane::detail::ResourceCore::RequestHandler>(
      [](orvane::Request&&) {});
  Side dropped = measure(rounds, [&] { core.dispatch(1, "/light/1/switch", 0, body.c_handle()); });
  std::printf("a request as a Request object: %.1f allocations when answered, %.1f when dropped "
              "(the empty answer payload included)\n",
              answered.allocs, dropped.allocs);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int rounds = quick ? 20 : 2000;
  for (int members : {8, 64, 512}) getters(members, members == 512 ? rounds / 10 : rounds);
  requests(rounds);
  return 0;
}
