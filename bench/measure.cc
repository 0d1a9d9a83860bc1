// Rounds of every exchange, interleaved, then the counted figures.
#include "measure.hh"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "counting.hh"
#include "exchange.hh"
#include "exchanges.hh"
#include "proc.hh"
#include "report.hh"
#include "results.hh"
#include "stats.hh"

namespace bench {

namespace {

// Plans the exchanges, runs them and assembles the report. plan lists a key, a Setup and a count
// for each; run_all goes through the whole list once per round, and one_round starts fresh
// processes each time and adds to the Series under that key. The payload program, the counting
// runs and the figures at rest come after the timed rounds, so their load stays out of the
// latencies. The keys join timed and counted figures and are what --only matches; with that option
// run_only takes over after the planning.
struct Config {
  std::string key;
  Setup setup;
  long n;  // measured exchanges per round (per application)
};

Setup setup(Kind kind, int cpu = -1, std::size_t body = 300, int apps = 1) {
  Setup s;
  s.kind = kind;
  s.cpu = cpu;
  s.body_size = body;
  s.apps = apps;
  return s;
}

// The largest request body a 4 MiB frame carries, with room for the event's
// other values.
constexpr std::size_t kLargestBody = 4 * 1024 * 1024 - 4096;

// A library round trip served by the blocking service, as the floor's is.
Setup blocking(Kind kind, int cpu, std::size_t body) {
  Setup s = setup(kind, cpu, body);
  s.blocking = true;
  return s;
}

bool is_library(const Setup& s) { return s.kind == Kind::kLibRequest || s.kind == Kind::kLibNotify; }

// Every library exchange once more, with the library of another revision
// (key + "@"), run right after it in every round: a load that comes and goes
// on the machine during a round then meets both alike, where a second half
// of the round would meet it seconds later.
void add_against(std::vector<Config>* configs, const std::string& libs) {
  // A new list, since growing *configs inside the loop would invalidate c. The plan goes from 26
  // entries to 39: its 13 library entries are doubled, the rest are not.
  std::vector<Config> both;
  for (const Config& c : *configs) {
    both.push_back(c);
    if (!is_library(c.setup)) continue;
    Config other = c;
    other.key += "@";
    other.setup.libs = libs;
    both.push_back(other);
  }
  *configs = both;
}

std::vector<Config> plan(bool quick) {
  // Large bodies and many applications get fewer exchanges, with a minimum where the division gets
  // too small: for lib-4m 5000 / 400 is 12, while a quick run's 150 / 400 is 0 and becomes 5.
  const long n = quick ? 150 : 5000;
  const int cpu = first_cpu();
  return {
      {"lib", setup(Kind::kLibRequest), n},
      {"floor", setup(Kind::kFloor), n},
      {"floor-cjson", setup(Kind::kFloorCjson), n},
      {"gdbus", setup(Kind::kGdbus), n / 3},
      {"lib-1cpu", setup(Kind::kLibRequest, cpu), n},
      {"floor-1cpu", setup(Kind::kFloor, cpu), n},
      {"floor-cjson-1cpu", setup(Kind::kFloorCjson, cpu), n},
      {"lib-blocking-1cpu", blocking(Kind::kLibRequest, cpu, 300), n},
      {"notify", setup(Kind::kLibNotify), n},
      {"pingpong", setup(Kind::kPingPong), n},
      {"notify-1cpu", setup(Kind::kLibNotify, cpu), n},
      {"pingpong-1cpu", setup(Kind::kPingPong, cpu), n},
      {"lib-1k", blocking(Kind::kLibRequest, -1, 1024), n},
      {"floor-cjson-1k", setup(Kind::kFloorCjson, -1, 1024), n},
      {"lib-16k", blocking(Kind::kLibRequest, -1, 16 * 1024), n / 5},
      {"floor-cjson-16k", setup(Kind::kFloorCjson, -1, 16 * 1024), n / 5},
      {"lib-64k", blocking(Kind::kLibRequest, -1, 64 * 1024), n / 10},
      {"floor-cjson-64k", setup(Kind::kFloorCjson, -1, 64 * 1024), n / 10},
      {"lib-256k", blocking(Kind::kLibRequest, -1, 256 * 1024), std::max(10L, n / 40)},
      {"floor-cjson-256k", setup(Kind::kFloorCjson, -1, 256 * 1024), std::max(10L, n / 40)},
      {"lib-1m", blocking(Kind::kLibRequest, -1, 1024 * 1024), std::max(10L, n / 100)},
      {"floor-cjson-1m", setup(Kind::kFloorCjson, -1, 1024 * 1024), std::max(10L, n / 100)},
      {"lib-4m", blocking(Kind::kLibRequest, -1, kLargestBody), std::max(5L, n / 400)},
      {"floor-cjson-4m", setup(Kind::kFloorCjson, -1, kLargestBody), std::max(5L, n / 400)},
      {"lib-x10", setup(Kind::kLibRequest, -1, 300, 10), n / 10},
      {"lib-x100", setup(Kind::kLibRequest, -1, 300, 100), std::max(5L, n / 100)},
  };
}

// Requests in a counting window (after a warm-up as long): enough for the
// large bodies' figures to settle.
long count_window(const Config& c) { return std::min(1000L, std::max(c.n / 2, 5L)); }

// Starts new processes, then runs a warm-up whose samples are thrown away: 500 exchanges for n =
// 5000, and at least 5. The measured samples of successive rounds pile up in the same Series.
bool one_round(const Config& c, Series* s) {
  std::unique_ptr<Exchange> x = start_exchange(c.setup);
  if (!x) return false;
  std::vector<double> warm;
  warm.reserve(static_cast<std::size_t>(c.n));
  if (!x->run(std::max(5L, c.n / 10), &warm)) return false;
  // Grown before the clock starts, so that adding samples does not reallocate inside the timed
  // run.
  s->lat_us.reserve(s->lat_us.size() + static_cast<std::size_t>(c.n * c.setup.apps));
  const std::int64_t t0 = now_ns();
  if (!x->run(c.n, &s->lat_us)) return false;
  const double seconds = (now_ns() - t0) / 1e9;
  // Counts all applications together: a full lib-x10 makes 500 rounds of 10, so 5000 over the
  // elapsed time.
  s->rps.push_back(static_cast<double>(c.n * c.setup.apps) / seconds);
  return true;
}

// The sizes of the frames on the wire, framing included.
std::string frame_sizes() {
  // The sizes come from building real frames. cJSON_Print hands over a text that must be freed
  // apart from its tree.
  cJSON* answer = answer_json(40, "on");
  cJSON* notify = notify_json();
  char* answer_text = cJSON_Print(answer);
  char* notify_text = cJSON_Print(notify);
  std::string response;
  append_response_frame(&response, answer_text);
  std::string out = "Request body " + std::to_string(request_body(300).size()) +
                    " B. Frames: request event " + std::to_string(event_frame(request_body(300)).size()) +
                    " B, send_response " + std::to_string(response.size()) + " B, send_notify " +
                    std::to_string(notify_frame(notify_text).size()) + " B, reply " +
                    std::to_string(reply_frame().size()) + " B.";
  std::free(answer_text);
  std::free(notify_text);
  cJSON_Delete(answer);
  cJSON_Delete(notify);
  return out;
}

std::string default_payload_bench() {
  char self[4096];
  // readlink writes no terminator, hence the byte kept back for it. If the link cannot be read,
  // the bare program name is used without a directory.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "orvane-bench-payload";
  self[n] = '\0';
  gchar* parent = g_path_get_dirname(self);
  std::string path = std::string(parent) + "/orvane-bench-payload";
  g_free(parent);
  return path;
}

// Runs just the named exchanges, their rounds interleaved as in a full run,
// and prints their medians, for a profiler.
std::string run_only(const Options& opt, const std::vector<Config>& configs) {
  std::vector<Config> chosen;
  // Commas on both sides make whole names match: "lib" finds ",lib," but not ",lib-64k,". The
  // order stays the plan's, and unknown names are passed over.
  for (const Config& c : configs)
    if (("," + opt.only + ",").find("," + c.key + ",") != std::string::npos) chosen.push_back(c);
  std::map<std::string, Series> series;
  for (int round = 0; round < opt.rounds; ++round)
    for (const Config& c : chosen)
      if (!one_round(c, &series[c.key])) return "";
  std::string out;
  for (const Config& c : chosen) {
    const Series& s = series[c.key];
    out += c.key + ": median " + fmt_us(s.median()) + ", p99 " + fmt_us(s.p99());
    Counted counted;
    // A count that fails only leaves its figures out of the line. strace is off here, whatever the
    // options say.
    if (count_exchange(c.setup, count_window(c), false, &counted))
      out += ", per exchange in the application: " + fmt_num(counted.app_faults, 1) + " minor faults, " +
             fmt_num(counted.app_allocs - counted.app_cjson, 1) + " own allocations";
    // Between 3 and 200 exchanges: 5000 / 25 gives 200, lib-4m's 12 / 25 gives 0 and so 3. Unlike
    // in run_all, --quick does not turn this off.
    if (opt.callgrind && count_instructions(c.setup, std::max(3L, std::min(200L, c.n / 25)), &counted))
      out += ", " + fmt_num(counted.app_instructions, 0) + " instructions per exchange in the application, " +
             std::to_string(counted.app_code_lines) + " code lines in " + std::to_string(counted.app_code_pages) +
             " pages";
    out += "\n";
  }
  return out;
}

}  // namespace

std::string run_all(const Options& opt) {
  std::vector<Config> configs = plan(opt.quick);
  // Comes before the --only branch, so that a key such as lib@ can be picked there.
  if (!opt.against_libs.empty()) add_against(&configs, opt.against_libs);
  if (!opt.only.empty()) return run_only(opt, configs);
  std::map<std::string, Series> series;
  // Each round covers the whole list, so slow drift of the machine spreads over all of it. One
  // failure ends the run with an empty report instead of leaving series of unequal length.
  for (int round = 0; round < opt.rounds; ++round) {
    std::fprintf(stderr, "bench: round %d of %d\n", round + 1, opt.rounds);
    for (const Config& c : configs) {
      if (!one_round(c, &series[c.key])) {
        std::fprintf(stderr, "bench: %s failed\n", c.key.c_str());
        return "";
      }
    }
  }
  pin_self(-1);
  std::fprintf(stderr, "bench: payload functions\n");
  std::string payload = run_capture({opt.payload_bench.empty() ? default_payload_bench()
                                                               : opt.payload_bench,
                                     opt.quick ? "--quick" : "--full"});
  std::fprintf(stderr, "bench: counting\n");
  // An upper bound on the windows: lib counts 1000 exchanges in a full run and 75 in a quick one,
  // half of its 150; a full lib-4m counts 6.
  const long n = opt.quick ? 100 : 1000;
  std::map<std::string, Counted> counted;
  for (const Config& c : configs) {
    // The round trips of every body size, notify, and their floors.
    bool wanted = c.setup.cpu < 0 && c.setup.apps == 1 && c.setup.kind != Kind::kGdbus;
    // counted[c.key] makes the entry even if the count then fails; configurations not wanted get
    // none. A failure is reported and the run goes on.
    if (wanted && !count_exchange(c.setup, std::min(n, count_window(c)), opt.strace, &counted[c.key]))
      std::fprintf(stderr, "bench: counting %s failed\n", c.key.c_str());
  }
  if (opt.callgrind && !opt.quick) {
    std::fprintf(stderr, "bench: instructions (callgrind)\n");
    for (const Config& c : configs) {
      // The same choice as for the counts above, less the plain floor, so the figures join entries
      // that already exist.
      bool wanted = c.setup.cpu < 0 && c.setup.apps == 1 && c.setup.kind != Kind::kGdbus &&
                    c.setup.kind != Kind::kFloor;
      // Few exchanges: the counts hardly move from one to the next.
      long k = std::max(3L, std::min(200L, c.n / 25));
      if (wanted && !count_instructions(c.setup, k, &counted[c.key]))
        std::fprintf(stderr, "bench: instructions of %s failed\n", c.key.c_str());
    }
  }
  std::fprintf(stderr, "bench: at rest\n");
  Rest rest;
  measure_rest(opt, &rest);
  std::string head = "# orvane-resource bench\n\n" + std::to_string(opt.rounds) +
                     " interleaved round(s) after a warm-up; " +
                     (opt.quick ? "quick mode. " : "full mode. ") + frame_sizes() + "\n\n";
  // Without --against-libs the plan has no "@" keys to compare, so this part stays empty.
  std::string against =
      opt.against_libs.empty() ? "" : against_report(series, counted, opt.against_name);
  return head + against + latency_report(series) + bodies_report(series, counted) +
         entry_report(payload, series) + payload_report(payload) + counted_report(counted, n) +
         rest_report(rest, opt);
}

}  // namespace bench
