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

#include "alloc_count.hh"
#include "exchange.hh"
#include "exchanges.hh"
#include "lib_service.hh"
#include "proc.hh"
#include "stats.hh"

namespace bench {

namespace {

struct Config {
  std::string key;
  Setup setup;
  long n;  // measured exchanges per round (per application)
};

struct Series {
  std::vector<double> lat_us;
  std::vector<double> rps;  // one per round
  double median() const { return percentile(lat_us, 0.5); }
  double p99() const { return percentile(lat_us, 0.99); }
  double rate() const { return percentile(rps, 0.5); }
};

Setup setup(Kind kind, int cpu = -1, std::size_t body = 300, int apps = 1) {
  Setup s;
  s.kind = kind;
  s.cpu = cpu;
  s.body_size = body;
  s.apps = apps;
  return s;
}

std::vector<Config> plan(bool quick) {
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
      {"notify", setup(Kind::kLibNotify), n},
      {"pingpong", setup(Kind::kPingPong), n},
      {"notify-1cpu", setup(Kind::kLibNotify, cpu), n},
      {"pingpong-1cpu", setup(Kind::kPingPong, cpu), n},
      {"lib-1k", setup(Kind::kLibRequest, -1, 1024), n},
      {"floor-cjson-1k", setup(Kind::kFloorCjson, -1, 1024), n},
      {"lib-64k", setup(Kind::kLibRequest, -1, 64 * 1024), n / 10},
      {"floor-cjson-64k", setup(Kind::kFloorCjson, -1, 64 * 1024), n / 10},
      {"lib-1m", setup(Kind::kLibRequest, -1, 1024 * 1024), std::max(10L, n / 100)},
      {"floor-cjson-1m", setup(Kind::kFloorCjson, -1, 1024 * 1024), std::max(10L, n / 100)},
      {"lib-x10", setup(Kind::kLibRequest, -1, 300, 10), n / 10},
      {"lib-x100", setup(Kind::kLibRequest, -1, 300, 100), std::max(5L, n / 100)},
  };
}

bool one_round(const Config& c, Series* s) {
  std::unique_ptr<Exchange> x = start_exchange(c.setup);
  if (!x) return false;
  std::vector<double> warm;
  warm.reserve(static_cast<std::size_t>(c.n));
  if (!x->run(std::max(5L, c.n / 10), &warm)) return false;
  s->lat_us.reserve(s->lat_us.size() + static_cast<std::size_t>(c.n * c.setup.apps));
  const std::int64_t t0 = now_ns();
  if (!x->run(c.n, &s->lat_us)) return false;
  const double seconds = (now_ns() - t0) / 1e9;
  s->rps.push_back(static_cast<double>(c.n * c.setup.apps) / seconds);
  return true;
}

// ---- Counting ----

struct Counted {
  double app_calls = -1, svc_calls = -1;
  double app_allocs = 0, app_cjson = 0, svc_allocs = 0;
  std::map<std::string, long> app_names, svc_names;
};

bool mark(Ctl* ctl, AllocCounts* out) {
  ctl->send("mark");
  std::string line;
  if (!ctl->read_line(&line)) return false;
  return std::sscanf(line.c_str(), "mark %lu %lu", &out->all, &out->cjson) == 2;
}

bool count(const Config& c, long n, bool strace, Counted* out) {
  Setup s = c.setup;
  s.count_cjson = true;
  std::unique_ptr<Exchange> x = start_exchange(s);
  std::vector<double> lat;
  lat.reserve(static_cast<std::size_t>(4 * n));
  if (!x || !x->run(n / 2, &lat)) return false;
  Ctl* ctl = x->ctls().front();
  AllocCounts a0, a1;
  if (!mark(ctl, &a0)) return false;
  AllocCounts s0 = alloc_counts();
  if (!x->run(n, &lat)) return false;
  AllocCounts s1 = alloc_counts();
  if (!mark(ctl, &a1)) return false;
  out->app_allocs = static_cast<double>(a1.all - a0.all) / n;
  out->app_cjson = static_cast<double>(a1.cjson - a0.cjson) / n;
  out->svc_allocs = static_cast<double>(s1.all - s0.all) / n;
  if (!strace) return true;
  const pid_t app = x->apps().front();
  SyscallCounter counter({app, getpid()});
  if (!counter.attach()) return true;
  bool ok = x->run(n, &lat);
  counter.detach();
  out->app_calls = static_cast<double>(counter.total(app)) / n;
  out->svc_calls = static_cast<double>(counter.total(getpid())) / n;
  out->app_names = counter.by_name(app);
  out->svc_names = counter.by_name(getpid());
  return ok;
}

// ---- Payload, size, memory, rest ----

std::string run_capture(const std::vector<std::string>& argv) {
  std::vector<char*> a;
  for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, a.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                    nullptr, &status, nullptr))
    return "";
  std::string text = out ? out : "";
  g_free(out);
  return text;
}

long file_size(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

long stripped_size(const std::string& lib) {
  gchar* tmp = nullptr;
  int fd = g_file_open_tmp("orvane-bench-so-XXXXXX", &tmp, nullptr);
  if (fd < 0) return -1;
  ::close(fd);
  std::string path = tmp;
  g_free(tmp);
  run_capture({"strip", "--strip-all", "-o", path, lib});
  long size = file_size(path);
  std::remove(path.c_str());
  return size;
}

struct Rest {
  long idle_calls = -1;
  long idle_polls = -1;
  long rss_first = 0, rss_more = 0;
  int more = 0;
};

void measure_rest(const Options& opt, Rest* r) {
  {
    std::unique_ptr<Exchange> x = start_exchange(setup(Kind::kLibRequest));
    if (x && opt.strace) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      SyscallCounter counter({x->apps().front()});
      if (counter.attach()) {
        std::this_thread::sleep_for(std::chrono::seconds(opt.quick ? 1 : 10));
        counter.detach();
        r->idle_calls = counter.total(x->apps().front());
        const auto& names = counter.by_name(x->apps().front());
        r->idle_polls = 0;
        for (const char* n : {"poll", "ppoll"})
          if (names.count(n)) r->idle_polls += names.at(n);
      }
    }
  }
  LibService service;
  g_setenv("RPC_PORT_RUNTIME_DIR", service.runtime_dir().c_str(), TRUE);
  pin_self(-1);
  Child child = spawn_app({"lib-rss", "100"}, -1);
  std::string line;
  if (service.wait_lines({child.ctl.get()}, 60000) && child.ctl->read_line(&line)) {
    long one = 0, all = 0;
    if (std::sscanf(line.c_str(), "rss %ld %ld %d", &one, &all, &r->more) == 3) {
      r->rss_first = one;
      r->rss_more = all - one;
    }
  }
  finish_child(&child);
}

// ---- Report ----

std::string ratio(double a, double b) { return b > 0 ? fmt_ratio(a / b) : "–"; }

std::string target_check(double value, double limit, bool at_most = true) {
  bool met = at_most ? value <= limit : value >= limit;
  return std::string(at_most ? "≤ " : "≥ ") + fmt_ratio(limit) + (met ? " met" : " **missed**");
}

std::string latency_section(std::map<std::string, Series>& s) {
  std::string out = "## Request round trip, 300-byte body of 8 members\n\n";
  Table t({"path", "median", "p99", "requests/s", "median vs floor", "req/s vs floor", "target"});
  const Series& floor = s["floor"];
  auto add = [&](const char* name, const Series& x, const Series& base, std::string target) {
    t.row({name, fmt_us(x.median()), fmt_us(x.p99()), fmt_num(x.rate() / 1000, 1) + "k",
           ratio(x.median(), base.median()), ratio(x.rate(), base.rate()), target});
  };
  const Series& lib = s["lib"];
  add("library", lib, floor,
      target_check(lib.median() / floor.median(), 1.2) + ", req/s " +
          target_check(lib.rate() / floor.rate(), 0.8, false));
  add("floor: bare sockets", floor, floor, "");
  add("floor + cJSON", s["floor-cjson"], floor, "");
  add("GDBus peer to peer (+ cJSON)", s["gdbus"], floor, "");
  const Series& lib1 = s["lib-1cpu"];
  const Series& floor1 = s["floor-1cpu"];
  add("library, one CPU", lib1, floor1, target_check(lib1.median() / floor1.median(), 1.3));
  add("floor, one CPU", floor1, floor1, "");
  add("floor + cJSON, one CPU", s["floor-cjson-1cpu"], floor1, "");
  out += t.markdown() + "\n## Application call: orvane_resource_notify, 345-byte frame\n\n";
  Table n({"path", "median", "p99", "calls/s", "median vs ping-pong", "target"});
  auto addn = [&](const char* name, const Series& x, const Series& base, std::string target) {
    n.row({name, fmt_us(x.median()), fmt_us(x.p99()), fmt_num(x.rate() / 1000, 1) + "k",
           ratio(x.median(), base.median()), target});
  };
  addn("library notify", s["notify"], s["pingpong"],
       target_check(s["notify"].median() / s["pingpong"].median(), 1.1));
  addn("bare ping-pong", s["pingpong"], s["pingpong"], "");
  addn("library notify, one CPU", s["notify-1cpu"], s["pingpong-1cpu"],
       target_check(s["notify-1cpu"].median() / s["pingpong-1cpu"].median(), 1.5));
  addn("bare ping-pong, one CPU", s["pingpong-1cpu"], s["pingpong-1cpu"], "");
  out += n.markdown() + "\n## Large bodies: library against the floor + cJSON\n\n";
  Table b({"body", "library median", "library p99", "floor + cJSON median", "ratio", "target"});
  for (const char* size : {"1k", "64k", "1m"}) {
    const Series& l = s[std::string("lib-") + size];
    const Series& f = s[std::string("floor-cjson-") + size];
    std::string target = std::string(size) == "1k" ? "" : target_check(l.median() / f.median(), 1.1);
    b.row({std::string(size) == "1k" ? "1 KiB" : std::string(size) == "64k" ? "64 KiB" : "1 MiB",
           fmt_us(l.median()), fmt_us(l.p99()), fmt_us(f.median()), ratio(l.median(), f.median()),
           target});
  }
  out += b.markdown() + "\n## Applications on one service (library, 300-byte body)\n\n";
  Table m({"applications", "median", "p99", "requests/s (all)"});
  for (auto [name, key] : {std::pair{"1", "lib"}, {"10", "lib-x10"}, {"100", "lib-x100"}})
    m.row({name, fmt_us(s[key].median()), fmt_us(s[key].p99()),
           fmt_num(s[key].rate() / 1000, 1) + "k"});
  return out + m.markdown();
}

std::string payload_section(const std::string& text) {
  std::string out = "\n## Payload functions against cJSON doing the same work\n\n";
  Table t({"operation", "members", "library median", "cJSON median", "ratio", "library p99",
           "cJSON p99", "target"});
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    char op[32];
    int members;
    double lm, lp, cm, cp;
    if (std::sscanf(line.c_str(), "payload %31s %d %lf %lf %lf %lf", op, &members, &lm, &lp, &cm,
                    &cp) != 6)
      continue;
    t.row({op, std::to_string(members), fmt_us(lm / 1e3), fmt_us(cm / 1e3), ratio(lm, cm),
           fmt_us(lp / 1e3), fmt_us(cp / 1e3), target_check(lm / cm, 1.15)});
  }
  return out + t.markdown();
}

std::string names_line(const std::map<std::string, long>& names, long n) {
  std::string out;
  for (auto& [name, calls] : names) {
    if (calls < n / 2) continue;  // set-up and tracing leftovers
    if (!out.empty()) out += ", ";
    out += name + " " + fmt_num(static_cast<double>(calls) / n, 1);
  }
  return out.empty() ? "–" : out;
}

std::string count_check(const char* what, double value, double limit) {
  return std::string(what) + " ≤ " + fmt_num(limit, 1) + (value <= limit ? " met" : " **missed**");
}

std::string counted_section(const std::map<std::string, Counted>& counted, long n) {
  std::string out = "\n## Counted per request (or call)\n\n";
  Table t({"exchange", "syscalls: application", "service", "both", "allocations: application",
           "of them cJSON's", "application's own", "service", "target"});
  struct Row {
    const char *key, *name, *base;
  };
  static const Row kRows[] = {{"lib", "library request", "floor"},
                              {"floor", "floor: bare sockets", nullptr},
                              {"floor-cjson", "floor + cJSON", nullptr},
                              {"notify", "library notify", "pingpong"},
                              {"pingpong", "bare ping-pong", nullptr}};
  auto calls = [](double v) { return v < 0 ? std::string("–") : fmt_num(v, 1); };
  for (const Row& r : kRows) {
    auto it = counted.find(r.key);
    if (it == counted.end()) continue;
    const Counted& c = it->second;
    const double both = c.app_calls < 0 ? -1 : c.app_calls + c.svc_calls;
    const double own = c.app_allocs - c.app_cjson;
    std::string target;
    auto base = r.base ? counted.find(r.base) : counted.end();
    if (base != counted.end()) {
      const Counted& b = base->second;
      if (both >= 0) target = count_check("syscalls", both, b.app_calls + b.svc_calls + 1) + ", ";
      target += count_check("own allocations", own, 6);
    }
    t.row({r.name, calls(c.app_calls), calls(c.svc_calls), calls(both), fmt_num(c.app_allocs, 1),
           fmt_num(c.app_cjson, 1), fmt_num(own, 1), fmt_num(c.svc_allocs, 1), target});
  }
  out += t.markdown() + "\nSystem calls by name, per request:\n\n";
  Table d({"exchange", "application", "service"});
  for (const Row& r : kRows) {
    auto it = counted.find(r.key);
    if (it != counted.end() && it->second.app_calls >= 0)
      d.row({r.name, names_line(it->second.app_names, n), names_line(it->second.svc_names, n)});
  }
  return out + d.markdown();
}

std::string rest_section(const Rest& r, const Options& opt) {
  std::string out = "\n## At rest and in size\n\n";
  Table t({"what", "value"});
  const int idle = opt.quick ? 1 : 10;
  t.row({"system calls of a connected, idle application in " + std::to_string(idle) + " s",
         r.idle_calls < 0 ? "–" : std::to_string(r.idle_calls)});
  t.row({"of them poll returns (target: 0 wake-ups)",
         r.idle_polls < 0 ? "–" : std::to_string(r.idle_polls) + (r.idle_polls == 0 ? " met" : " **missed**")});
  t.row({"resident memory, application with one handle", fmt_num(r.rss_first / 1024.0, 1) + " MiB"});
  t.row({"resident memory per further handle (" + std::to_string(r.more) + " more)",
         r.more ? fmt_num(static_cast<double>(r.rss_more) / r.more, 1) + " KiB" : "–"});
  if (!opt.library.empty()) {
    t.row({"shared object, stripped", fmt_num(stripped_size(opt.library) / 1024.0, 1) + " KiB"});
    t.row({"shared object as built", fmt_num(file_size(opt.library) / 1024.0, 1) + " KiB"});
  }
  return out + t.markdown();
}

// The sizes of the frames on the wire, framing included.
std::string frame_sizes() {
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
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "orvane-bench-payload";
  self[n] = '\0';
  gchar* parent = g_path_get_dirname(self);
  std::string path = std::string(parent) + "/orvane-bench-payload";
  g_free(parent);
  return path;
}

// Runs just the named exchanges and prints their medians, for a profiler.
std::string run_only(const Options& opt, const std::vector<Config>& configs) {
  std::string out;
  for (const Config& c : configs) {
    if (("," + opt.only + ",").find("," + c.key + ",") == std::string::npos) continue;
    Series s;
    for (int round = 0; round < opt.rounds; ++round)
      if (!one_round(c, &s)) return "";
    out += c.key + ": median " + fmt_us(s.median()) + ", p99 " + fmt_us(s.p99()) + "\n";
  }
  return out;
}

}  // namespace

std::string run_all(const Options& opt) {
  std::vector<Config> configs = plan(opt.quick);
  if (!opt.only.empty()) return run_only(opt, configs);
  std::map<std::string, Series> series;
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
  const long n = opt.quick ? 100 : 1000;
  std::map<std::string, Counted> counted;
  for (const Config& c : configs) {
    static const char* kCounted[] = {"lib", "floor", "floor-cjson", "notify", "pingpong"};
    bool wanted = false;
    for (const char* k : kCounted) wanted = wanted || c.key == k;
    if (wanted && !count(c, n, opt.strace, &counted[c.key]))
      std::fprintf(stderr, "bench: counting %s failed\n", c.key.c_str());
  }
  std::fprintf(stderr, "bench: at rest\n");
  Rest rest;
  measure_rest(opt, &rest);
  std::string head = "# orvane-resource bench\n\n" + std::to_string(opt.rounds) +
                     " interleaved round(s) after a warm-up; " +
                     (opt.quick ? "quick mode. " : "full mode. ") + frame_sizes() + "\n\n";
  return head + latency_section(series) + payload_section(payload) + counted_section(counted, n) +
         rest_section(rest, opt);
}

}  // namespace bench
