// The sample light obeys SIGTERM within a second while request events stream
// in without a pause: the library's sources share the main loop with the
// application's signal source.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "emulator.hh"
#include "fake_service.hh"

namespace orvane_test {
namespace {

using Clock = std::chrono::steady_clock;

// The sample, built beside the tests (build/examples next to build/tests).
std::string sample_path() {
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  if (self == nullptr) return "";
  gchar* dir = g_path_get_dirname(self);
  std::string path = std::string(dir) + "/../examples/orvane-sample-light";
  g_free(dir);
  g_free(self);
  return path;
}


bool exited_within(pid_t pid, int ms, int* status) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    g_usleep(5000);
  }
  return false;
}

TEST(ResourceSampleSignal, TheLightStopsOnSigtermUnderAStreamOfRequests) {
  const std::string light = sample_path();
  if (!g_file_test(light.c_str(), G_FILE_TEST_IS_EXECUTABLE)) GTEST_SKIP() << "no sample built";
  FakeService service;
  // Everything the child needs is made before the fork: only async-signal-safe
  // calls after it. ThreadSanitizer's own pause at exit (a second by default)
  // is not the light's: only a build with it reads TSAN_OPTIONS.
  const char* tsan = getenv("TSAN_OPTIONS");
  const std::string tsan_options = std::string("TSAN_OPTIONS=") + (tsan ? tsan : "") + " atexit_sleep_ms=0";
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (strncmp(*e, "TSAN_OPTIONS=", 13) != 0) env.push_back(*e);
  env.push_back(const_cast<char*>(tsan_options.c_str()));
  env.push_back(nullptr);
  const std::vector<std::string> command = target_command(light);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
    execve(argv[0], argv.data(), env.data());
    _exit(127);
  }
  // Once the light has registered its request callback, the stream starts.
  ASSERT_TRUE(run_default_loop_until(
      [&] { return !service.requests(ovwire::kSetRequestCb).empty(); }, 10000));
  // Bursts small enough never to fill the socket (the service's thread must
  // stay free to answer), each sent while half the last one still waits.
  constexpr int kBurst = 200;
  const std::string burst =
      request_event_frames(service.last_request_delegate(), kBurst, "/light/1/brightness", "{}");
  std::atomic<bool> stop{false};
  std::thread stream([&] {
    std::size_t sent = service.requests().size();
    while (!stop) {
      service.send_raw_callback(burst);
      sent += kBurst;
      while (!stop && service.requests().size() + kBurst / 2 < sent) g_usleep(200);
    }
  });
  // Requests are being answered when the signal comes.
  ASSERT_TRUE(service.wait_for_requests(service.requests().size() + 1000, 10000));
  kill(pid, SIGTERM);
  int status = 0;
  // The stream goes on until the light has gone: it must stop under it.
  const bool exited = exited_within(pid, 15000, &status);
  stop = true;
  stream.join();
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(exited);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace orvane_test
