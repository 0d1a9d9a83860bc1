// The logging stand-in: what it shows on stderr, what it hands to a capture,
// and that a line nobody sees is never formatted.
#include <dlog.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// The shown level is read at the first line of the process: fix it first.
const bool kLevelFixed = [] { return setenv("DLOG_LEVEL", "W", 1) == 0; }();

struct Captured {
  int prio;
  std::string tag, text;
};

void on_line(int prio, const char* tag, const char* text, void* data) {
  static_cast<std::vector<Captured>*>(data)->push_back({prio, tag, text});
}

// What fn wrote to stderr.
std::string stderr_of(const std::function<void()>& fn) {
  std::fflush(stderr);
  int saved = dup(2);
  FILE* tmp = std::tmpfile();
  dup2(fileno(tmp), 2);
  fn();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::rewind(tmp);
  std::string out;
  for (int c; (c = std::fgetc(tmp)) != EOF;) out += static_cast<char>(c);
  std::fclose(tmp);
  return out;
}

std::string pid() { return std::to_string(getpid()); }

TEST(Dlog, LineBelowTheLevelWithoutCaptureIsNeitherFormattedNorShown) {
  ASSERT_TRUE(kLevelFixed);
  int formatted = -1;  // %n writes it only if the line is formatted
  std::string err = stderr_of([&] { dlog_print(DLOG_DEBUG, "T", "abc%n", &formatted); });
  EXPECT_EQ(formatted, -1);
  EXPECT_EQ(err, "");
}

TEST(Dlog, CaptureGetsEveryLineFormattedWhateverTheLevel) {
  std::vector<Captured> lines;
  dlog_set_capture(on_line, &lines);
  int formatted = -1;
  std::string err = stderr_of([&] {
    dlog_print(DLOG_DEBUG, "T", "abc%n", &formatted);
    dlog_print(DLOG_ERROR, "U", "%s=%d\n", "x", 5);
  });
  dlog_set_capture(nullptr, nullptr);
  dlog_print(DLOG_DEBUG, "T", "after");
  EXPECT_EQ(formatted, 3);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].prio, DLOG_DEBUG);
  EXPECT_EQ(lines[0].tag, "T");
  EXPECT_EQ(lines[0].text, "abc");
  EXPECT_EQ(lines[1].text, "x=5\n");
  EXPECT_EQ(err, "E/U(" + pid() + "): x=5\n");  // the debug line is captured, not shown
}

TEST(Dlog, ShownLinesEndInExactlyOneNewline) {
  struct Case {
    log_priority prio;
    const char* text;
    std::string shown;
  } cases[] = {
      {DLOG_WARN, "no newline", "W/T(" + pid() + "): no newline\n"},
      {DLOG_ERROR, "with newline\n", "E/T(" + pid() + "): with newline\n"},
      {DLOG_FATAL, "", "F/T(" + pid() + "): \n"},
      {DLOG_INFO, "below the level", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stderr_of([&] { dlog_print(c.prio, "T", "%s", c.text); }), c.shown) << c.text;
}

TEST(Dlog, LongLineReachesCaptureAndStderrWhole) {
  const std::string text(5000, 'x');
  std::vector<Captured> lines;
  dlog_set_capture(on_line, &lines);
  std::string err = stderr_of([&] { dlog_print(DLOG_ERROR, nullptr, "%s", text.c_str()); });
  dlog_set_capture(nullptr, nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, text);
  EXPECT_EQ(lines[0].tag, "(null)");
  EXPECT_EQ(err, "E/(null)(" + pid() + "): " + text + "\n");
}

TEST(Dlog, LevelIsReadOnceAtTheFirstLine) {
  dlog_print(DLOG_DEBUG, "T", "first");
  setenv("DLOG_LEVEL", "D", 1);
  std::string err = stderr_of([] { dlog_print(DLOG_DEBUG, "T", "still below"); });
  setenv("DLOG_LEVEL", "W", 1);
  EXPECT_EQ(err, "");
}

TEST(Dlog, NullFormatIsRefused) {
  // Through a pointer, which carries no format checking to object to NULL.
  int (*print)(log_priority, const char*, const char*, ...) = dlog_print;
  EXPECT_EQ(print(DLOG_ERROR, "T", nullptr), -22);
}

}  // namespace
