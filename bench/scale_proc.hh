// Processes of the service-scale bench: the simulator under callgrind, the
// applications' process and the command-line requests, each started with its
// output in a file and stopped by a signal.
#ifndef ORVANE_BENCH_SCALE_PROC_HH
#define ORVANE_BENCH_SCALE_PROC_HH

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

struct Proc {
  pid_t pid = -1;
};

// argv[0] looked up in PATH; standard output (and error) into out_path, env
// entries ("NAME=value") added to the environment.
Proc start(const std::vector<std::string>& argv, const std::string& out_path,
           const std::vector<std::string>& env = {});
// This program again as "--app-process N", on that runtime and packages folder.
Proc start_apps(int n, const std::string& runtime_dir, const std::string& packages_dir,
                const std::string& out_path);
// Waits until the file holds text; false when the process ends first (or
// after minutes, a backstop).
bool wait_for_text(const std::string& path, const std::string& text, Proc* proc);
// SIGTERM, then waits for it to end.
void stop(Proc* proc);
// Runs a program to its end with its output dropped; its exit code (-1 when
// it could not run or was killed).
int run_to_end(const std::vector<std::string>& argv);
void remove_tree(const std::string& path);

}  // namespace bench

#endif
