// The counting rounds: allocations and system calls per request, the idle
// window, resident memory and the shared object's size.
#include "counting.hh"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "alloc_count.hh"
#include "footprint.hh"
#include "lib_service.hh"
#include "proc.hh"
#include "stats.hh"

namespace bench {

namespace {

// Allocation counts and CPU time at one moment.
struct Mark {
  AllocCounts allocs;
  long long cpu = 0;
  long faults = 0;
};

bool mark(Ctl* ctl, Mark* out) {
  ctl->send("mark");
  std::string line;
  if (!ctl->read_line(&line)) return false;
  return std::sscanf(line.c_str(), "mark %lu %lu %lld %ld", &out->allocs.all, &out->allocs.cjson,
                     &out->cpu, &out->faults) == 4;
}

}  // namespace

bool count_exchange(Setup s, long n, bool strace, Counted* out) {
  s.count_cjson = true;
  std::unique_ptr<Exchange> x = start_exchange(s);
  std::vector<double> lat;
  lat.reserve(static_cast<std::size_t>(4 * n));
  // A warm-up as long as the window: what the first bodies fault in and
  // allocate for good is left out, the window is the difference of the two.
  if (!x || !x->run(n, &lat)) return false;
  Ctl* ctl = x->ctls().front();
  Mark a0, a1;
  if (!mark(ctl, &a0)) return false;
  const AllocCounts s0 = alloc_counts();
  const std::int64_t c0 = cpu_ns();
  if (!x->run(n, &lat)) return false;
  const std::int64_t c1 = cpu_ns();
  const AllocCounts s1 = alloc_counts();
  if (!mark(ctl, &a1)) return false;
  out->app_allocs = static_cast<double>(a1.allocs.all - a0.allocs.all) / n;
  out->app_cjson = static_cast<double>(a1.allocs.cjson - a0.allocs.cjson) / n;
  out->svc_allocs = static_cast<double>(s1.all - s0.all) / n;
  out->app_cpu_us = static_cast<double>(a1.cpu - a0.cpu) / 1e3 / n;
  // Faults over two run lengths, n and 2n requests, each after a mark, and
  // differenced: what does not recur (the first bodies, a heap that grows
  // once after the marks' own allocations split a freed body's block) falls
  // out, what every request costs stays.
  Mark a2;
  if (!x->run(2 * n, &lat) || !mark(ctl, &a2)) return false;
  long once = a1.faults - a0.faults, twice = a2.faults - a1.faults;
  out->app_faults = std::max(0.0, static_cast<double>(twice - once) / n);
  out->svc_cpu_us = static_cast<double>(c1 - c0) / 1e3 / n;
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

bool count_instructions(Setup s, long n, Counted* out) {
  if (!have_program("valgrind")) return false;
  gchar* file = nullptr;
  int fd = g_file_open_tmp("orvane-bench-callgrind-XXXXXX", &file, nullptr);
  if (fd < 0) return false;
  ::close(fd);
  const std::string path = file;
  g_free(file);
  s.wrap = {"valgrind", "-q", "--tool=callgrind", "--collect-atstart=no", "--callgrind-out-file=" + path};
  for (const std::string& o : footprint_options()) s.wrap.push_back(o);
  // ORVANE_BENCH_CALLGRIND_ARGS: more of callgrind's options, split at
  // spaces; "--cache-sim=yes" adds the simulated caches' misses to the kept
  // file (ORVANE_BENCH_KEEP_CALLGRIND=1), for callgrind_annotate.
  if (const char* more = std::getenv("ORVANE_BENCH_CALLGRIND_ARGS")) {
    gchar** words = g_strsplit(more, " ", -1);
    for (gchar** w = words; *w; ++w)
      if (**w) s.wrap.push_back(*w);
    g_strfreev(words);
  }
  bool ok;
  {
    std::unique_ptr<Exchange> x = start_exchange(s);
    std::vector<double> lat;
    Ctl* ctl = x ? x->ctls().front() : nullptr;
    std::string line;
    auto toggle = [&] {
      ctl->send("cg");
      return ctl->read_line(&line) && line == "cg";
    };
    ok = x && x->run(n, &lat) && toggle() && x->run(n, &lat) && toggle();
  }  // the application exits: callgrind writes its counts
  long long ir = callgrind_total(path);
  const CodeFootprint code = code_footprint(path, n);
  // ORVANE_BENCH_KEEP_CALLGRIND=1 leaves the file for callgrind_annotate.
  const char* keep = std::getenv("ORVANE_BENCH_KEEP_CALLGRIND");
  if (keep && std::strcmp(keep, "1") == 0)
    std::fprintf(stderr, "bench: callgrind's counts kept in %s\n", path.c_str());
  else
    std::remove(path.c_str());
  if (!ok || ir < 0) return false;
  out->app_instructions = static_cast<double>(ir) / n;
  out->app_code_lines = code.lines;
  out->app_code_pages = code.pages;
  return true;
}

std::string run_capture(const std::vector<std::string>& argv) {
  std::vector<char*> a;
  // The array borrows the strings of argv, which outlive the spawn; the null after them ends the
  // list.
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

// Gives -1 when the path cannot be examined.
long file_size(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

long stripped_size(const std::string& lib) {
  gchar* tmp = nullptr;
  // Opened only to claim a unique name; strip writes to the path itself.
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

namespace {

// The largest request body a 4 MiB frame carries, with room for the event's
// other values.
constexpr std::size_t kLargeBody = 4 * 1024 * 1024 - 4096;
constexpr int kLargeBodies = 10;

// The application's resident memory, in KiB, once its loop is idle again.
long idle_rss(Exchange* x) {
  Ctl* ctl = x->ctls().front();
  ctl->send("rss");
  std::string line;
  // "rss 18432" gives 18432; another line or the end of the channel gives 0.
  return ctl->read_line(&line) && line.rfind("rss ", 0) == 0 ? std::atol(line.c_str() + 4) : 0;
}

// An application's resident memory before its first large body, after it and
// after the last: what a body's copies leave behind.
BodyMemory body_memory(Kind kind) {
  BodyMemory m;
  Setup s;
  s.kind = kind;
  s.body_size = kLargeBody;
  std::unique_ptr<Exchange> x = start_exchange(s);
  if (!x) return m;
  std::vector<double> lat;
  long before = idle_rss(x.get());
  if (!x->run(1, &lat)) return m;
  long first = idle_rss(x.get());
  // One body has gone through already, so 10 - 1 = 9 are left.
  if (!x->run(kLargeBodies - 1, &lat)) return m;
  // Filled in one step at the end, so a run that breaks off returns the default values and not
  // half a result.
  m = {before, first, idle_rss(x.get())};
  return m;
}

}  // namespace

void measure_rest(const Options& opt, Rest* r) {
  r->bodies = kLargeBodies;
  r->body_size = kLargeBody;
  r->lib_bodies = body_memory(Kind::kLibRequest);
  r->floor_bodies = body_memory(Kind::kFloorCjson);
  {
    // The block destroys this exchange before the handle measurement below sets up a service of
    // its own.
    std::unique_ptr<Exchange> x = start_exchange(Setup{});
    if (x && opt.strace) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      SyscallCounter counter({x->apps().front()});
      if (counter.attach()) {
        std::this_thread::sleep_for(std::chrono::seconds(opt.quick ? 1 : 10));
        counter.detach();
        r->idle_calls = counter.total(x->apps().front());
        const auto& names = counter.by_name(x->apps().front());
        // Set to 0 once tracing has worked, so that a window without polls reads as zero. Both
        // names are looked up because either call may be the one that waits.
        r->idle_polls = 0;
        for (const char* n : {"poll", "ppoll"})
          if (names.count(n)) r->idle_polls += names.at(n);
      }
    }
  }
  LibService service;
  // Has to come before spawn_app(), as a child gets its environment when it starts.
  g_setenv("RPC_PORT_RUNTIME_DIR", service.runtime_dir().c_str(), TRUE);
  pin_self(-1);
  Child child = spawn_app({"lib-rss", "100"}, -1);
  std::string line;
  if (service.wait_lines({child.ctl.get()}, 60000) && child.ctl->read_line(&line)) {
    long one = 0, all = 0;
    if (std::sscanf(line.c_str(), "rss %ld %ld %d", &one, &all, &r->more) == 3) {
      r->rss_first = one;
      // The cost of all the added handles together: "rss 9000 12000 100" gives 3000 KiB for 100.
      r->rss_more = all - one;
    }
  }
  finish_child(&child);
}

}  // namespace bench
