// Captures the library's log lines for the length of a test.
#ifndef ORVANE_TEST_LOG_CAPTURE_HH
#define ORVANE_TEST_LOG_CAPTURE_HH

#include <mutex>
#include <string>
#include <vector>

namespace orvane_test {

struct LogLine {
  int prio;
  std::string tag;
  std::string text;
};

class LogCapture {
 public:
  LogCapture();   // starts capturing every line, whatever the level
  ~LogCapture();  // stops
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  void clear();
  // Number of lines whose text contains needle (and, when given, has that priority / tag).
  int count(const std::string& needle, int prio = -1, const std::string& tag = "") const;
  bool contains(const std::string& needle, int prio = -1, const std::string& tag = "") const {
    return count(needle, prio, tag) > 0;
  }
  // All lines, one per row, for failure messages.
  std::string dump() const;

 private:
  static void on_line(int prio, const char* tag, const char* text, void* self);
  mutable std::mutex mu_;
  std::vector<LogLine> lines_;
};

}  // namespace orvane_test

#endif
