// The report: one markdown table per part, with ratios and targets.
#include "report.hh"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "counting.hh"

namespace bench {

namespace {

// A zero base, as from a missing measurement, prints a dash instead of dividing by zero.
std::string ratio(double a, double b) { return b > 0 ? fmt_ratio(a / b) : "–"; }

// Judged at the precision the table shows: a ratio printed as ×1.20 meets
// "≤ ×1.20".
double shown(double v, int decimals) { return std::round(v * std::pow(10, decimals)); }

// Both numbers are rounded to hundredths before they are compared. With a limit of 1.2, a value of
// 1.204 becomes 120 against 120 and is met, while 1.206 becomes 121 and is missed. Rates pass
// at_most = false, because there a larger value is better: 0.796 still meets a limit of 0.8.
std::string target_check(double value, double limit, bool at_most = true) {
  bool met = at_most ? shown(value, 2) <= shown(limit, 2) : shown(value, 2) >= shown(limit, 2);
  return std::string(at_most ? "≤ " : "≥ ") + fmt_ratio(limit) + (met ? " met" : " **missed**");
}

// A row of median, p99, rate and ratios against base.
std::vector<std::string> timing_row(const char* name, const Series& x, const Series& base,
                                    bool with_rate_ratio, const std::string& target) {
  // The cells must follow the column order of the caller's table. Rates are shown in thousands, so
  // 12345 per second prints as 12.3k.
  std::vector<std::string> row = {name, fmt_us(x.median()), fmt_us(x.p99()),
                                  fmt_num(x.rate() / 1000, 1) + "k", ratio(x.median(), base.median())};
  if (with_rate_ratio) row.push_back(ratio(x.rate(), base.rate()));
  // The target has to stay the last cell, since request_section inserts a further ratio just
  // before it.
  row.push_back(target);
  return row;
}

// Looking up a series with [] adds an empty one when the key is absent, which is why the map isn't
// const. The references taken below stay valid through later lookups, because inserting into a
// std::map moves no elements.
std::string request_section(std::map<std::string, Series>& s) {
  Table t({"path", "median", "p99", "requests/s", "median vs floor", "req/s vs floor",
           "median vs floor + cJSON", "target"});
  // Against the floor + cJSON too: the callback's JSON work is the same there.
  auto row = [&t](const char* name, const Series& x, const Series& floor, const Series& like,
                  const std::string& target) {
    std::vector<std::string> cells = timing_row(name, x, floor, true, target);
    // Brings the row to the table's eight cells: seven from timing_row with the rate ratio, and
    // this one in front of the target.
    cells.insert(cells.end() - 1, ratio(x.median(), like.median()));
    t.row(cells);
  };
  const Series &lib = s["lib"], &floor = s["floor"], &like = s["floor-cjson"];
  // The library has two targets in one cell: a median of at most 1.2 times the floor's, and a rate
  // of at least 0.8 of it.
  row("library", lib, floor, like,
      target_check(lib.median() / floor.median(), 1.2) + ", req/s " +
          target_check(lib.rate() / floor.rate(), 0.8, false));
  row("floor: bare sockets", floor, floor, like, "");
  row("floor + cJSON", like, floor, like, "");
  row("GDBus peer to peer (+ cJSON)", s["gdbus"], floor, like, "");
  // One-CPU runs are compared with one-CPU baselines, so that the ratio shows the cost of the code
  // and not of the pinning.
  const Series &lib1 = s["lib-1cpu"], &floor1 = s["floor-1cpu"], &like1 = s["floor-cjson-1cpu"];
  row("library, one CPU", lib1, floor1, like1, target_check(lib1.median() / floor1.median(), 1.3));
  row("floor, one CPU", floor1, floor1, like1, "");
  row("floor + cJSON, one CPU", like1, floor1, like1, "");
  // The same service as the floor's, so that the ratio to the floor + cJSON
  // is the application's side alone: the library and the facility.
  const Series& blocking1 = s["lib-blocking-1cpu"];
  // The ratio columns still use floor1, but the target is taken against like1, as its suffix says.
  // Medians of 42 µs and 40 µs give 1.05, which just meets it.
  row("library, blocking service, one CPU", blocking1, floor1, like1,
      target_check(blocking1.median() / like1.median(), 1.05) + " of floor + cJSON");
  return "## Request round trip, 300-byte body of 8 members\n\n" + t.markdown();
}

// These rows leave out the rate ratio, so timing_row's six cells match the six columns. The limit
// is looser on one CPU, 1.5 against 1.1.
std::string notify_section(std::map<std::string, Series>& s) {
  Table t({"path", "median", "p99", "calls/s", "median vs ping-pong", "target"});
  const Series &lib = s["notify"], &bare = s["pingpong"];
  const Series &lib1 = s["notify-1cpu"], &bare1 = s["pingpong-1cpu"];
  t.row(timing_row("library notify", lib, bare, false, target_check(lib.median() / bare.median(), 1.1)));
  t.row(timing_row("bare ping-pong", bare, bare, false, ""));
  t.row(timing_row("library notify, one CPU", lib1, bare1, false,
                   target_check(lib1.median() / bare1.median(), 1.5)));
  t.row(timing_row("bare ping-pong, one CPU", bare1, bare1, false, ""));
  return "\n## Application call: orvane_resource_notify, 345-byte frame\n\n" + t.markdown();
}

std::string apps_section(std::map<std::string, Series>& s) {
  Table t({"applications", "median", "p99", "requests/s (all)"});
  // The first pair spells out its type so that the compiler can deduce the list's element type;
  // the other entries are converted to it. The keys must match those under which the measurements
  // were stored.
  for (auto [name, key] : {std::pair{"1", "lib"}, {"10", "lib-x10"}, {"100", "lib-x100"}})
    t.row({name, fmt_us(s[key].median()), fmt_us(s[key].p99()),
           fmt_num(s[key].rate() / 1000, 1) + "k"});
  return "\n## Applications on one service (library, 300-byte body)\n\n" + t.markdown();
}

}  // namespace

std::string latency_report(std::map<std::string, Series>& s) {
  return request_section(s) + notify_section(s) + apps_section(s);
}

namespace {

}  // namespace

std::string payload_report(const std::string& text) {
  std::string out = "\n## Payload functions against cJSON doing the same work\n\n";
  Table t({"operation", "members", "library median", "cJSON median", "ratio", "library p99",
           "cJSON p99", "target"});
  std::istringstream in(text);
  std::string line;
  // Lines that don't give all six fields are skipped, so the "entry" lines of the same program may
  // stand in the text.
  while (std::getline(in, line)) {
    // One byte more than the 31 characters the %31s below may store, for the terminating zero.
    char op[32];
    int members;
    double lm, lp, cm, cp;
    if (std::sscanf(line.c_str(), "payload %31s %d %lf %lf %lf %lf", op, &members, &lm, &lp, &cm,
                    &cp) != 6)
      continue;
    // Input lines give median and p99 side by side, while the table puts the two medians first.
    // Times arrive in nanoseconds and are shown in microseconds: medians of 2300 and 2000 print as
    // 2.3 and 2.0 µs, a ratio of 1.15, which meets the target.
    t.row({op, std::to_string(members), fmt_us(lm / 1e3), fmt_us(cm / 1e3), ratio(lm, cm),
           fmt_us(lp / 1e3), fmt_us(cp / 1e3), target_check(lm / cm, 1.15)});
  }
  return out + t.markdown();
}

// Reads the "entry" lines of the payload program's output and sets them against the notify and
// request medians in s.
std::string entry_report(const std::string& text, std::map<std::string, Series>& s) {
  std::string out = "\n## Entry checks of live handles, per application call\n\n";
  Table t({"other live handles per set", "checks per call", "median", "p99",
           "share of the notify median", "share of the request median"});
  // Both arguments must be in the same unit, here microseconds: 0.05 of a 20 µs median gives 0.25
  // %. A whole of zero prints a dash.
  auto share = [](double part, double whole) {
    return whole > 0 ? fmt_num(100 * part / whole, 2) + " %" : std::string("–");
  };
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    int checks, others;
    double median, p99;
    if (std::sscanf(line.c_str(), "entry %d %d %lf %lf", &checks, &others, &median, &p99) != 4)
      continue;
    const double us = median / 1e3;
    t.row({std::to_string(others), std::to_string(checks), fmt_us(us), fmt_us(p99 / 1e3),
           share(us, s["notify"].median()), share(us, s["lib"].median())});
  }
  return out + t.markdown();
}

namespace {

// Turns totals over n requests into averages. With n = 1000, a call seen fewer than 500 times is
// dropped and one seen 2000 times prints as 2.0. n must not be zero.
std::string names_line(const std::map<std::string, long>& names, long n) {
  std::string out;
  for (auto& [name, calls] : names) {
    if (calls < n / 2) continue;  // set-up and tracing leftovers
    if (!out.empty()) out += ", ";
    out += name + " " + fmt_num(static_cast<double>(calls) / n, 1);
  }
  return out.empty() ? "–" : out;
}

// Compares at one decimal, as the table prints counts: 6.04 meets a limit of 6, 6.06 misses it.
std::string count_check(const char* what, double value, double limit) {
  bool met = shown(value, 1) <= shown(limit, 1);
  return std::string(what) + " ≤ " + fmt_num(limit, 1) + (met ? " met" : " **missed**");
}

}  // namespace

// An exchange that wasn't measured is left out of both tables. A negative app_calls means that
// system calls weren't counted; the row then shows dashes for them but keeps its other figures.
std::string counted_report(const std::map<std::string, Counted>& counted, long n) {
  std::string out = "\n## Counted per request (or call)\n\n";
  Table t({"exchange", "CPU: application", "service", "syscalls: application", "service", "both",
           "allocations: application", "of them cJSON's", "application's own", "service",
           "minor faults: application", "target"});
  struct Row {
    const char *key, *name, *base;
  };
  // The order here is the order of the rows. A base names the exchange whose system calls set the
  // limit; rows with a null base are baselines themselves and get no target.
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
    // Carries the "not counted" mark into the sum, so that adding the service's calls can't turn
    // it into a plausible number.
    const double both = c.app_calls < 0 ? -1 : c.app_calls + c.svc_calls;
    const double own = c.app_allocs - c.app_cjson;
    std::string target;
    auto base = r.base ? counted.find(r.base) : counted.end();
    if (base != counted.end()) {
      const Counted& b = base->second;
      // The library may make one system call more than its baseline, both sides together: a base
      // of 4 + 4 calls allows 9.
      if (both >= 0) target = count_check("syscalls", both, b.app_calls + b.svc_calls + 1) + ", ";
      // This limit is a fixed 6, whatever the base allocates, and excludes cJSON's share: 20
      // allocations with 15 of cJSON's leave 5, which meets it.
      target += count_check("own allocations", own, 6);
    }
    t.row({r.name, fmt_us(c.app_cpu_us), fmt_us(c.svc_cpu_us), calls(c.app_calls), calls(c.svc_calls), calls(both), fmt_num(c.app_allocs, 1),
           fmt_num(c.app_cjson, 1), fmt_num(own, 1), fmt_num(c.svc_allocs, 1), fmt_num(c.app_faults, 1),
           target});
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

std::string rest_report(const Rest& r, const Options& opt) {
  std::string out = "\n## At rest and in size\n\n";
  Table t({"what", "value"});
  // Used only for the label, so it must agree with the time the idle measurement really waits.
  const int idle = opt.quick ? 1 : 10;
  t.row({"system calls of a connected, idle application in " + std::to_string(idle) + " s",
         r.idle_calls < 0 ? "–" : std::to_string(r.idle_calls)});
  // A negative count means it wasn't measured and shows a dash with no verdict; otherwise nothing
  // but zero meets the target.
  t.row({"of them poll returns (target: 0 wake-ups)",
         r.idle_polls < 0 ? "–" : std::to_string(r.idle_polls) + (r.idle_polls == 0 ? " met" : " **missed**")});
  t.row({"resident memory, application with one handle", fmt_num(r.rss_first / 1024.0, 1) + " MiB"});
  // With no further handles there is nothing to divide by, so a dash is shown.
  t.row({"resident memory per further handle (" + std::to_string(r.more) + " more)",
         r.more ? fmt_num(static_cast<double>(r.rss_more) / r.more, 1) + " KiB" : "–"});
  // A zero "before" figure stands for an unknown resident size and turns the whole cell into a
  // dash. Memory figures are in KiB and the body size in bytes, hence the different divisors for
  // MiB.
  for (auto [name, m] : {std::pair{"library", r.lib_bodies}, {"floor + cJSON", r.floor_bodies}})
    t.row({std::string("resident memory over ") + std::to_string(r.bodies) + " request bodies of " +
               fmt_num(r.body_size / 1048576.0, 1) + " MiB, " + name +
               ": before the first, after it, after the last",
           m.before ? fmt_num(m.before / 1024.0, 1) + " / " + fmt_num(m.first / 1024.0, 1) + " / " +
                          fmt_num(m.last / 1024.0, 1) + " MiB"
                    : "–"});
  // Without a library path there is no file to measure, so both size rows are left out.
  if (!opt.library.empty()) {
    t.row({"shared object, stripped", fmt_num(stripped_size(opt.library) / 1024.0, 1) + " KiB"});
    t.row({"shared object as built", fmt_num(file_size(opt.library) / 1024.0, 1) + " KiB"});
  }
  return out + t.markdown();
}

}  // namespace bench
