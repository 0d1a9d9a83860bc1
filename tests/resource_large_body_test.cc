// Resident memory of an application that takes requests with large bodies:
// what one body needed goes back to the system before the next. The
// application is a child process of its own, so the fake service's copies
// of the bodies are not counted.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>

#include "emulator.hh"
#include "fake_service.hh"
#include "orvane_resource.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_OWN_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANE_OWN_ALLOCATOR 0
#endif
#endif
#ifndef ORVANE_OWN_ALLOCATOR
#define ORVANE_OWN_ALLOCATOR 1
#endif

namespace {

using orvane_test::FakeService;

constexpr int kRequests = 10;
// A whole request event, body and all, fits the 4 MiB frame.
constexpr std::size_t kBodySize = 4 * 1024 * 1024 - 4096;

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Two shapes of one JSON object of size bytes: a long text (a picture in
// base64, say) among a few members, and a great many small members, whose
// tree is thousands of small blocks.
std::string long_text_body(std::size_t size) {
  std::string body = "{\"power\":\"on\",\"brightness\":40,\"picture\":\"";
  body.append(size - body.size() - 2, 'A');
  return body + "\"}";
}

std::string many_members_body(std::size_t size) {
  std::string body = "{\"power\":\"on\",\"brightness\":40,\"picture\":\"A\"";
  char member[64];
  for (int i = 0; body.size() + 40 < size; ++i) {
    std::snprintf(member, sizeof member, ",\"fill%07d\":\"abcdefghijklmnopqrstu\"", i);
    body += member;
  }
  body.append(size - body.size() - 1, ' ');
  return body + "}";
}

struct BodyShape {
  const char* name;
  std::string (*make)(std::size_t);
};

void PrintTo(const BodyShape& shape, std::ostream* os) { *os << shape.name; }

struct Child {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int requests = 0;
  std::size_t last_size = 0;
};

void on_status(orvane_resource_h, int status, void* data) {
  if (status != ORVANE_RESOURCE_CONNECTION_STATUS_CONNECTED) std::_Exit(3);
  g_main_loop_quit(static_cast<Child*>(data)->loop);
}

void on_request(orvane_resource_h, int, const char*, int, orvane_payload_h body, void* data) {
  auto* child = static_cast<Child*>(data);
  char* picture = nullptr;
  if (orvane_payload_get_string(body, "picture", &picture) == ORVANE_RESOURCE_ERROR_NONE) {
    child->last_size = std::strlen(picture);
    std::free(picture);
  }
  ++child->requests;
  g_main_loop_quit(child->loop);
}

void send_line(int fd, const std::string& line) {
  std::string l = line + "\n";
  if (write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) std::_Exit(4);
}

std::string read_line(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// The application: connects where the parent says, asks for each request
// in turn and reports its resident memory after the first and the last.
[[noreturn]] void run_child(int from_parent, int to_parent) {
  setenv("RPC_PORT_RUNTIME_DIR", read_line(from_parent).c_str(), 1);
  setenv("PACKAGE_INFO_DIR", read_line(from_parent).c_str(), 1);
  Child child;
  orvane_resource_h h = nullptr;
  if (orvane_resource_initialize(&h, on_status, &child) != ORVANE_RESOURCE_ERROR_NONE) std::_Exit(2);
  g_main_loop_run(child.loop);
  if (orvane_resource_set_request_cb(h, on_request, &child) != ORVANE_RESOURCE_ERROR_NONE) std::_Exit(2);
  long before = rss_kib(), first = 0;
  for (int i = 1; i <= kRequests; ++i) {
    send_line(to_parent, "next");
    g_main_loop_run(child.loop);  // until the request's callback has run and its dispatch ended
    if (child.requests != i) std::_Exit(5);
    if (i == 1) first = rss_kib();
  }
  send_line(to_parent, std::to_string(before) + " " + std::to_string(first) + " " +
                           std::to_string(rss_kib()) + " " + std::to_string(child.last_size));
  orvane_resource_deinitialize(h);
  std::_Exit(0);
}

class ResourceLargeBodies : public testing::TestWithParam<BodyShape> {};

TEST_P(ResourceLargeBodies, ResidentMemoryComesBackAfterEachBody) {
  if (!ORVANE_OWN_ALLOCATOR) GTEST_SKIP() << "the sanitizers replace the allocator and keep freed memory";
  int down[2], up[2];
  ASSERT_EQ(pipe(down), 0);
  ASSERT_EQ(pipe(up), 0);
  // Forked before the service starts its thread, so the child is a plain
  // single-threaded process.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) run_child(down[0], up[1]);
  close(down[0]);
  close(up[1]);

  FakeService service;
  send_line(down[1], service.runtime_dir());
  send_line(down[1], std::getenv("PACKAGE_INFO_DIR"));
  const std::string body = GetParam().make(kBodySize);
  ASSERT_EQ(body.size(), kBodySize);
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_EQ(read_line(up[0]), "next") << "request " << i;
    ASSERT_TRUE(service.wait_for_requests(1 + 1, 5000));  // is_update_ready, set_request_cb
    service.send_request_event(service.last_request_delegate(), i, "/light", 0, body);
  }
  long before = 0, first = 0, last = 0, size = 0;
  ASSERT_EQ(std::sscanf(read_line(up[0]).c_str(), "%ld %ld %ld %ld", &before, &first, &last, &size), 4);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GT(size, 0);  // the callback read the body
  // Each body took several MiB while it was handled; none of that may stay,
  // neither from the first body nor from the ones after it. The bounds are
  // generous: one body's copy kept would be 4 MiB.
  std::printf("resident memory before the first body %ld KiB, after it %ld KiB, after %d: %ld KiB\n",
              before, first, kRequests, last);
  if (orvane_test::under_emulator())
    GTEST_SKIP() << "the emulator keeps what its guest gives back: resident memory tells nothing here";
  EXPECT_LT(first - before, 2 * 1024);
  EXPECT_LT(last - first, 1024);
  close(down[1]);
  close(up[0]);
}

INSTANTIATE_TEST_SUITE_P(Bodies, ResourceLargeBodies,
                         testing::Values(BodyShape{"LongText", long_text_body},
                                         BodyShape{"ManyMembers", many_members_body}),
                         [](const testing::TestParamInfo<BodyShape>& info) { return info.param.name; });

}  // namespace
