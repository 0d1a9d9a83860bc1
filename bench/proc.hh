// Processes of the bench: application processes started from this program,
// CPU pinning, resident memory, system-call counting under strace, and
// callgrind's counts.
#ifndef ORVANE_BENCH_PROC_HH
#define ORVANE_BENCH_PROC_HH

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ctl.hh"

namespace bench {

// An application process: this program again, run as "--app ROLE ARGS...".
// Its end of the line channel is descriptor 3, the descriptors in pass follow
// as 4, 5, ...
struct Child {
  pid_t pid = -1;
  std::unique_ptr<Ctl> ctl;
};

// cpu >= 0 pins the child to that CPU before it runs anything. A non-empty
// libs is searched first for shared libraries (LD_LIBRARY_PATH): another
// revision's build of the library and the platform stand-ins.
// A non-empty wrap runs the child under that program (callgrind).
Child spawn_app(const std::vector<std::string>& args, int cpu, const std::vector<int>& pass = {},
                const std::string& libs = "", const std::vector<std::string>& wrap = {});
// Asks the child to quit, then waits for it; its exit status.
int finish_child(Child* child);

// Pins the calling thread to cpu, or back to every CPU it had (cpu < 0).
void pin_self(int cpu);
// The first CPU this process may run on.
int first_cpu();

// Resident set of a process, in KiB (0 when unknown).
long rss_kib(pid_t pid);

// System calls of a set of processes over a window: attach() before it,
// detach() after; then calls() per process and by name.
class SyscallCounter {
 public:
  explicit SyscallCounter(std::vector<pid_t> pids);
  ~SyscallCounter();
  bool attach();  // false when strace is missing or cannot attach
  void detach();
  long total(pid_t pid) const;
  const std::map<std::string, long>& by_name(pid_t pid) const;

 private:
  struct Tracer {
    pid_t target;
    pid_t strace = -1;
    std::string out;
    long total = 0;
    std::map<std::string, long> names;
  };
  std::vector<Tracer> tracers_;
};

bool have_program(const char* name);

// The instructions callgrind counted into the file at path, from its
// "summary:" line ("totals:" in older versions); -1 when it has neither.
long long callgrind_total(const std::string& path);

}  // namespace bench

#endif
