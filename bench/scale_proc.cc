// Starting, waiting for and stopping the service-scale bench's processes.
#include "scale_proc.hh"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace bench {

namespace {

// The pointers lead into the strings of args, which must outlive the result and stay unchanged.
// The closing null is how exec finds the end.
std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// True when entry ("NAME=value") names a variable that env sets.
bool overridden(const std::string& entry, const std::vector<std::string>& env) {
  // The "=" stays in the name, so that setting "PATH=" does not also hide "PATH_X=".
  const std::string name = entry.substr(0, entry.find('=') + 1);
  for (const std::string& e : env)
    if (e.rfind(name, 0) == 0) return true;
  return false;
}

// Reaps the process if it has ended, without blocking. Setting pid to -1 then keeps stop() from
// signalling a number the system may have given to another process.
bool ended(Proc* proc) {
  if (proc->pid < 0) return true;
  int status = 0;
  if (waitpid(proc->pid, &status, WNOHANG) != proc->pid) return false;
  proc->pid = -1;
  return true;
}

}  // namespace

Proc start(const std::vector<std::string>& argv_in, const std::string& out_path,
           const std::vector<std::string>& env) {
  std::vector<std::string> args = argv_in, vars = env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!overridden(*e, env)) vars.emplace_back(*e);
  // Both arrays are built before the fork, so that the child does not have to allocate memory
  // between fork and exec.
  std::vector<char*> argv = argv_of(args), envp = argv_of(vars);
  Proc p;
  p.pid = fork();
  if (p.pid == 0) {
    // The close-on-exec flag drops these two descriptors at exec, while the copies made by dup2 do
    // not inherit it and stay open as 0, 1 and 2.
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execvpe(argv[0], argv.data(), envp.data());
    // Reached only when exec fails. Unlike exit, _exit does not flush the stdio buffers copied
    // from the parent, which would write their text twice.
    _exit(127);
  }
  return p;
}

Proc start_apps(int n, const std::string& runtime_dir, const std::string& packages_dir,
                const std::string& out_path) {
  return start({"/proc/self/exe", "--app-process", std::to_string(n)}, out_path,
               {"RPC_PORT_RUNTIME_DIR=" + runtime_dir, "PACKAGE_INFO_DIR=" + packages_dir});
}

bool wait_for_text(const std::string& path, const std::string& text, Proc* proc) {
  // 6000 turns of 50 ms make the backstop about five minutes.
  for (int turn = 0; turn < 6000; ++turn) {
    // Reads the file afresh from the start each turn, so a text written in several pieces is still
    // found.
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.find(text) != std::string::npos) return true;
    if (ended(proc)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void stop(Proc* proc) {
  // Covers a failed fork and a process already reaped by ended(); kill with pid -1 would signal
  // every process this user may signal.
  if (proc->pid < 0) return;
  kill(proc->pid, SIGTERM);
  int status = 0;
  waitpid(proc->pid, &status, 0);
  proc->pid = -1;
}

int run_to_end(const std::vector<std::string>& argv) {
  Proc p = start(argv, "/dev/null");
  int status = 0;
  // A failed fork or a death by signal gives -1.
  if (p.pid < 0 || waitpid(p.pid, &status, 0) != p.pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void remove_tree(const std::string& path) {
  // FTW_DEPTH visits a folder after its contents, since remove() takes only empty ones, and
  // FTW_PHYS removes symbolic links themselves without following them. At most 16 folders are held
  // open at once.
  nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); },
       16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace bench
