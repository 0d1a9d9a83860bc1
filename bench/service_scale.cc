// The simulator's cost per request as more applications connect: its
// instructions (callgrind) per `request` from the command line with 1, 10
// and 100 applications connected, each count the difference of two runs of
// different lengths, so that start-up, the applications' connecting and
// shut-down drop out. With --baseline-sim, a simulator built from another
// tree is counted in the same interleaved run, row by row.
//   orvane-bench-service --sim PROGRAM [--baseline-sim PROGRAM] [--quick]
//                        [--apps 1,10,100] [--requests N]
#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "proc.hh"
#include "scale_app.hh"
#include "scale_proc.hh"

namespace {

struct Options {
  std::string sim, baseline;
  std::vector<int> apps = {1, 10, 100};
  int requests = 100;  // the difference between the two runs' lengths
};

// A private folder for one run: the runtime directory, the packages and
// callgrind's output.
class RunDir {
 public:
  RunDir() {
    gchar* d = g_dir_make_tmp("orvane-bench-service-XXXXXX", nullptr);
    path_ = d ? d : "";
    g_free(d);
  }
  ~RunDir() {
    if (!path_.empty()) bench::remove_tree(path_);
  }
  std::string operator/(const char* name) const { return path_ + "/" + name; }
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

// The simulator's instructions for a whole run: it starts under callgrind,
// n_apps applications connect, `requests` requests go to the first from the
// command line, and it stops. -1 on a failure, said on stderr.
long long count_run(const std::string& sim, int n_apps, int requests) {
  RunDir dir;
  if (!dir.ok()) return -1;
  const std::string run = dir / "run", packages = dir / "packages", out = dir / "callgrind.out";
  bench::Proc service = bench::start(
      {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--log-file=" + (dir / "valgrind.log"),
       sim, "serve", "--runtime-dir", run, "--packages-dir", packages},
      dir / "serve.out");
  if (!bench::wait_for_text(dir / "serve.out", "\"kind\":\"ready\"", &service)) {
    std::fprintf(stderr, "orvane-bench-service: %s did not start under callgrind\n", sim.c_str());
    bench::stop(&service);
    return -1;
  }
  bench::Proc apps = bench::start_apps(n_apps, run, packages, dir / "apps.out");
  bool ok = bench::wait_for_text(dir / "apps.out", "ready", &apps);
  for (int i = 0; ok && i < requests; ++i)
    ok = bench::run_to_end({sim, "request", "--runtime-dir", run, "--app", "1", "--type", "get",
                            "--uri", "/bench/light", "--body", "{\"power\":\"on\"}"}) == 0;
  if (!ok) std::fprintf(stderr, "orvane-bench-service: a run with %d applications failed\n", n_apps);
  bench::stop(&service);  // SIGTERM: the simulator ends its loop, callgrind writes its counts
  bench::stop(&apps);
  long long total = ok ? bench::callgrind_total(out) : -1;
  if (ok && total < 0) std::fprintf(stderr, "orvane-bench-service: no counts in %s\n", out.c_str());
  return total;
}

// Instructions per request: two runs that differ by opt.requests requests.
double per_request(const std::string& sim, int n_apps, const Options& opt) {
  const int base = opt.requests / 5;
  long long a = count_run(sim, n_apps, base);
  long long b = a < 0 ? -1 : count_run(sim, n_apps, base + opt.requests);
  return a < 0 || b < 0 ? -1 : static_cast<double>(b - a) / opt.requests;
}

std::string kilo(double ir) {
  if (ir < 0) return "failed";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f k", ir / 1000.0);
  return buf;
}

std::string ratio(double a, double b) {
  if (a < 0 || b <= 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "×%.2f", a / b);
  return buf;
}

std::vector<int> parse_list(const std::string& text) {
  std::vector<int> out;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (std::atoi(item.c_str()) > 0) out.push_back(std::atoi(item.c_str()));
  return out;
}

int run(const Options& opt) {
  if (!bench::have_program("valgrind")) {
    std::puts("### The simulator's instructions per request\n\nskipped: valgrind is not installed "
              "(bash scripts/deps.sh --bench installs it)\n");
    return 0;
  }
  const bool side = !opt.baseline.empty();
  std::string table = "### The simulator's instructions per request, by applications connected\n\n"
                      "Callgrind, the simulator's whole process, requests from the command line to one "
                      "application.\n\n";
  table += side ? "| applications | this tree | / 1 application | baseline | / 1 application | this / baseline |\n"
                  "|---|---|---|---|---|---|\n"
                : "| applications | this tree | / 1 application |\n|---|---|---|\n";
  double first = -1, first_base = -1, last = -1;
  for (int n : opt.apps) {
    // Interleaved: the baseline's row is counted right after this tree's.
    double ir = per_request(opt.sim, n, opt);
    double base = side ? per_request(opt.baseline, n, opt) : -1;
    if (first < 0) first = ir, first_base = base;
    last = ir;
    table += "| " + std::to_string(n) + " | " + kilo(ir) + " | " + ratio(ir, first) + " |";
    if (side) table += " " + kilo(base) + " | " + ratio(base, first_base) + " | " + ratio(ir, base) + " |";
    table += "\n";
  }
  if (last > 0 && first > 0)
    table += std::string("\ntarget, the most applications within ×1.2 of one: ") +
             (last <= 1.2 * first ? "met" : "**missed**") + "\n";
  std::fputs((table + "\n").c_str(), stdout);
  return first < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--app-process") return bench::run_scale_apps(std::atoi(args[1].c_str()));
  signal(SIGPIPE, SIG_IGN);
  Options opt;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--sim" && has_value) opt.sim = args[++i];
    else if (args[i] == "--baseline-sim" && has_value) opt.baseline = args[++i];
    else if (args[i] == "--apps" && has_value) opt.apps = parse_list(args[++i]);
    else if (args[i] == "--requests" && has_value) opt.requests = std::atoi(args[++i].c_str());
    else if (args[i] == "--quick") opt.apps = {1, 10}, opt.requests = 10;
  }
  if (opt.sim.empty() || opt.apps.empty() || opt.requests < 5) {
    std::fputs("orvane-bench-service --sim PROGRAM [--baseline-sim PROGRAM] [--quick]\n"
               "                     [--apps 1,10,100] [--requests N (at least 5)]\n",
               stderr);
    return 2;
  }
  return run(opt);
}
