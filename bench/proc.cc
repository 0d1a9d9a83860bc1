// Starting application processes, pinning, resident memory, strace and callgrind counts.
#include "proc.hh"

#include <fcntl.h>
#include <glib.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace bench {

namespace {

// The mask is read once, on the first call, and kept. That call has to come before the thread is
// pinned, or pin_self(-1) would "restore" the narrowed mask.
cpu_set_t& original_mask() {
  static cpu_set_t mask = [] {
    cpu_set_t m;
    CPU_ZERO(&m);
    sched_getaffinity(0, sizeof m, &m);
    return m;
  }();
  return mask;
}

void pin_to(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// The result points into the strings of args, so args must outlive it and stay unchanged. The
// closing null is what exec needs to find the end.
std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// The kernel writes "TracerPid: 0" for a process nobody traces. A process that is gone has no
// status file, which also gives false.
bool traced(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("TracerPid:", 0) == 0) return std::atol(line.c_str() + 10) != 0;
  return false;
}

// strace -c's summary: "% time seconds usecs/call calls [errors] syscall".
void parse_summary(const std::string& path, long* total, std::map<std::string, long>* names) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    // This drops the heading and the dashed rules, which don't begin with a digit. The errors
    // column may be blank, so the name is taken from the last field and the calls from the fourth:
    // "20.00 0.000040 4 10 2 recvmsg" gives recvmsg 10.
    if (f.size() < 5 || !std::isdigit(static_cast<unsigned char>(f[0][0]))) continue;
    long calls = std::atol(f[3].c_str());
    if (f.back() == "total")
      *total = calls;
    else
      (*names)[f.back()] = calls;
  }
}

// The environment as it is, with LD_LIBRARY_PATH set to libs when given.
std::vector<std::string> environment(const std::string& libs) {
  std::vector<std::string> env;
  // An inherited LD_LIBRARY_PATH is left out when libs is given, so that the child sees one value,
  // not two.
  for (char** e = environ; *e != nullptr; ++e)
    if (libs.empty() || std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0) env.emplace_back(*e);
  if (!libs.empty()) env.push_back("LD_LIBRARY_PATH=" + libs);
  return env;
}

// This program's path, for a wrapper to run.
std::string self_path() {
  char path[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "/proc/self/exe";
}

}  // namespace

int first_cpu() {
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &original_mask())) return i;
  return 0;
}

void pin_self(int cpu) {
  if (cpu >= 0)
    pin_to(cpu);
  else
    sched_setaffinity(0, sizeof(cpu_set_t), &original_mask());
}

Child spawn_app(const std::vector<std::string>& args, int cpu, const std::vector<int>& pass,
                const std::string& libs, const std::vector<std::string>& wrap) {
  int sv[2];
  // Close-on-exec keeps these ends from leaking into programs started later. The child's copy at
  // descriptor 3 survives because dup2 clears the flag.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
  std::vector<std::string> all = wrap;
  // Under a wrapper, /proc/self/exe would name the wrapper itself, so it gets the resolved path
  // instead.
  all.push_back(wrap.empty() ? "/proc/self/exe" : self_path());
  all.push_back("--app");
  all.insert(all.end(), args.begin(), args.end());
  // The argument and environment arrays are built before the fork, since allocating memory in the
  // child could deadlock on a lock another thread held.
  std::vector<char*> argv = argv_of(all);
  std::vector<std::string> env_strings = environment(libs);
  std::vector<char*> env = argv_of(env_strings);
  original_mask();
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    // Copies out of the way first, so that no target number overwrites a
    // source still to be moved.
    if (cpu >= 0) pin_to(cpu);
    int src[16];
    // src has room for the channel and 15 passed descriptors; further ones are not handed on.
    std::size_t n = pass.size() < 15 ? pass.size() + 1 : 16;
    // F_DUPFD with 100 picks a free number from 100 up, clear of the targets 3 to 18. With pass =
    // {7, 3}, moving the channel straight to 3 would destroy the second entry.
    src[0] = fcntl(sv[1], F_DUPFD, 100);
    for (std::size_t i = 1; i < n; ++i) src[i] = fcntl(pass[i - 1], F_DUPFD, 100);
    for (std::size_t i = 0; i < n; ++i) dup2(src[i], 3 + static_cast<int>(i));
    if (wrap.empty())
      execve(argv[0], argv.data(), env.data());
    else
      execvpe(argv[0], argv.data(), env.data());
    _exit(127);
  }
  ::close(sv[1]);
  Child child;
  child.pid = pid;
  child.ctl = std::make_unique<Ctl>(sv[0]);
  return child;
}

// Waits up to 500 × 10 ms, about 5 s, before it kills the child. The result is the raw wait
// status, so exit code 1 comes back as 256. Setting pid to -1 makes a second call return -1
// instead of waiting for a reaped process.
int finish_child(Child* child) {
  if (child->pid < 0) return -1;
  child->ctl->send("quit");
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (waitpid(child->pid, &status, WNOHANG) == child->pid) {
      child->pid = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child->pid, SIGKILL);
  waitpid(child->pid, &status, 0);
  child->pid = -1;
  return status;
}

long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

bool have_program(const char* name) {
  gchar* path = g_find_program_in_path(name);
  bool found = path != nullptr;
  g_free(path);
  return found;
}

SyscallCounter::SyscallCounter(std::vector<pid_t> pids) {
  for (pid_t p : pids) {
    Tracer t;
    t.target = p;
    tracers_.push_back(t);
  }
}

SyscallCounter::~SyscallCounter() { detach(); }

// Starts a tracer for every target first and then waits up to 3 s for each to show as traced.
// After a false return, tracers already started keep running until detach() or the destructor.
bool SyscallCounter::attach() {
  if (!have_program("strace")) return false;
  for (auto& t : tracers_) {
    gchar* name = nullptr;
    int fd = g_file_open_tmp("orvane-bench-strace-XXXXXX", &name, nullptr);
    if (fd < 0) return false;
    ::close(fd);
    t.out = name;
    g_free(name);
    std::vector<std::string> args = {"strace", "-f", "-c", "-q", "-o", t.out, "-p",
                                     std::to_string(t.target)};
    std::vector<char*> argv = argv_of(args);
    t.strace = fork();
    if (t.strace == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execvp("strace", argv.data());
      _exit(127);
    }
  }
  for (auto& t : tracers_) {
    for (int i = 0; i < 300 && !traced(t.target); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!traced(t.target)) return false;
  }
  // Every thread of a process is attached shortly after the first.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return true;
}

// SIGINT makes strace let go of the target and write its summary. The file is complete once strace
// has exited, hence the wait before parsing. Entries without a running tracer are skipped, so a
// repeated call changes nothing.
void SyscallCounter::detach() {
  for (auto& t : tracers_) {
    if (t.strace < 0) continue;
    kill(t.strace, SIGINT);
    int status;
    waitpid(t.strace, &status, 0);
    t.strace = -1;
    parse_summary(t.out, &t.total, &t.names);
    std::remove(t.out.c_str());
  }
}

long SyscallCounter::total(pid_t pid) const {
  for (auto& t : tracers_)
    if (t.target == pid) return t.total;
  return -1;
}

// An unknown pid gets a static empty map, so the returned reference stays valid. Otherwise it
// refers into this counter and lasts no longer than the counter does.
const std::map<std::string, long>& SyscallCounter::by_name(pid_t pid) const {
  static const std::map<std::string, long> kNone;
  for (auto& t : tracers_)
    if (t.target == pid) return t.names;
  return kNone;
}

// If several lines match, the last one wins. With several event columns atoll stops after the
// first: "summary: 1234 56" gives 1234.
long long callgrind_total(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  long long total = -1;
  while (std::getline(in, line))
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
      total = std::atoll(line.c_str() + line.find(':') + 1);
  return total;
}

}  // namespace bench
