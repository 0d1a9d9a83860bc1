/*
 * Collects dlog lines in a vector guarded by one mutex, so lines logged on one thread can be read
 * on another; readers get copies or totals made under the lock.
 */
#include "log_capture.hh"

#include <dlog.h>

namespace orvane_test {

LogCapture::LogCapture() { dlog_set_capture(&LogCapture::on_line, this); }

LogCapture::~LogCapture() { dlog_set_capture(nullptr, nullptr); }

void LogCapture::on_line(int prio, const char* tag, const char* text, void* self) {
  auto* me = static_cast<LogCapture*>(self);
  std::lock_guard<std::mutex> lock(me->mu_);
  // A null tag or text becomes "", since a std::string can't be built from null.
  me->lines_.push_back({prio, tag ? tag : "", text ? text : ""});
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.clear();
}

// A line counts once however often needle occurs in it; a negative prio or an empty tag filters
// nothing.
int LogCapture::count(const std::string& needle, int prio, const std::string& tag) const {
  std::lock_guard<std::mutex> lock(mu_);
  int n = 0;
  for (const auto& l : lines_) {
    if (prio >= 0 && l.prio != prio) continue;
    if (!tag.empty() && l.tag != tag) continue;
    if (l.text.find(needle) != std::string::npos) ++n;
  }
  return n;
}

std::string LogCapture::dump() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::string out;
  for (const auto& l : lines_) out += std::to_string(l.prio) + " " + l.tag + " | " + l.text + "\n";
  return out;
}

}  // namespace orvane_test
