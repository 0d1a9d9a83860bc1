// What every application process shares: the driver's channel and its
// commands.
#include "app.hh"

#include <glib-unix.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ORVANE_BENCH_CALLGRIND 1
#endif

#include "alloc_count.hh"
#include "proc.hh"
#include "stats.hh"

namespace bench {

// Gives a process its role by name and answers the driver's text commands over one channel on
// descriptor 3. A role serves that channel in one of two ways: from a GLib source between other
// dispatches, or in a blocking loop that also runs timed batches. Both go through the one static
// object and its line buffer, which is made at the first use.
Ctl& driver() {
  static Ctl ctl(3);
  return ctl;
}

std::string counts_line() {
  AllocCounts c = alloc_counts();
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  char line[160];
  std::snprintf(line, sizeof line, "mark %lu %lu %lld %ld", c.all, c.cjson,
                static_cast<long long>(cpu_ns()), usage.ru_minflt);
  return line;
}

namespace {

// "mark" and "cg" (callgrind's counting on or off), from either loop.
void answer_counts(const std::string& cmd) {
  if (cmd == "mark") driver().send(counts_line());
  if (cmd == "cg") {
#if ORVANE_BENCH_CALLGRIND
    CALLGRIND_TOGGLE_COLLECT;
#endif
    driver().send("cg");
  }
}

gboolean on_driver(gint, GIOCondition, gpointer data) {
  auto* loop = static_cast<GMainLoop*>(data);
  driver().pump();
  std::string cmd;
  while (driver().try_line(&cmd)) {
    answer_counts(cmd);
    if (cmd == "rss") {
      // Once the loop has been quiet for longer than the library waits before
      // it gives a burst's memory back.
      g_timeout_add_full(G_PRIORITY_LOW, 1000, [](gpointer) -> gboolean {
        driver().send("rss " + std::to_string(rss_kib(getpid())));
        return G_SOURCE_REMOVE;
      }, nullptr, nullptr);
    }
    if (cmd == "quit") g_main_loop_quit(loop);
  }
  char probe;
  if (recv(driver().fd(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) g_main_loop_quit(loop);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void serve_driver_on(GMainLoop* loop) {
  g_unix_fd_add(driver().fd(), G_IO_IN, on_driver, loop);
}

void serve_driver_blocking(const std::function<void(long, std::vector<double>*)>& exchange) {
  std::string cmd;
  std::vector<double> lat;
  while (driver().read_line(&cmd)) {
    if (cmd == "quit") return;
    answer_counts(cmd);
    if (cmd.rfind("run ", 0) != 0) continue;
    long n = std::atol(cmd.c_str() + 4);
    lat.clear();
    lat.reserve(static_cast<std::size_t>(n));
    exchange(n, &lat);
    driver().send("done " + std::to_string(lat.size()));
    driver().write_bytes(lat.data(), lat.size() * sizeof(double));
  }
}

int run_app(const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  const std::string& role = args[0];
  // A name of its own in ps, top and perf (else "exe", from the re-exec).
  prctl(PR_SET_NAME, ("ov-" + role).substr(0, 15).c_str());
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const auto& a : rest)
    if (a == "--count-cjson") count_cjson_allocations();
  if (role.rfind("lib-", 0) == 0) return run_lib_app(role, rest);
  if (role == "gdbus") return run_gdbus_app(rest);
  return run_floor_app(role, rest);
}

}  // namespace bench
