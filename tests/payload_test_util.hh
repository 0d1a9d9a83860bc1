// Helpers of the payload and message tests: JSON text of a payload, payloads
// from text, and the check of one client-layer error line.
#ifndef ORVANE_TEST_PAYLOAD_TEST_UTIL_HH
#define ORVANE_TEST_PAYLOAD_TEST_UTIL_HH

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log_capture.hh"
#include "orvane_resource.h"
#include "payload/internal.h"

namespace orvane_test {

// The formatted text of a payload, or "<null>" when nothing prints.
inline std::string Text(orvane_payload_h payload) {
  char* text = orvane::payload_print(payload);
  if (!text) return "<null>";
  std::string out(text);
  std::free(text);
  return out;
}

// The formatted text of a cJSON tree.
inline std::string Text(const cJSON* item) {
  char* text = cJSON_Print(item);
  if (!text) return "<null>";
  std::string out(text);
  std::free(text);
  return out;
}

// How %p prints p.
inline std::string Ptr(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

// An owning payload, destroyed at the end of the scope unless released.
class Payload {
 public:
  Payload() { EXPECT_EQ(orvane_payload_create(&h_), ORVANE_RESOURCE_ERROR_NONE); }
  explicit Payload(const char* text) : h_(orvane::payload_from_text(text)) {}
  ~Payload() {
    if (h_) orvane_payload_destroy(h_);
  }
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;
  orvane_payload_h get() const { return h_; }
  operator orvane_payload_h() const { return h_; }
  // Its tree moved elsewhere: only the record remains to release.
  orvane_payload_h moved() {
    orvane_payload_h h = h_;
    h_ = nullptr;
    return h;
  }
  std::string text() const { return Text(h_); }

 private:
  orvane_payload_h h_ = nullptr;
};

// A new owning payload with one int attribute, for the caller to hand over
// (it becomes a view) or destroy.
inline orvane_payload_h IntPayload(const char* name, int value) {
  orvane_payload_h payload = nullptr;
  EXPECT_EQ(orvane_payload_create(&payload), ORVANE_RESOURCE_ERROR_NONE);
  orvane_payload_set_int(payload, name, value);
  return payload;
}

// Whether text is "<unit> : <func>(<digits>) > <rest>".
inline bool IsLine(const std::string& text, const char* unit, const std::string& func,
                   const std::string& rest) {
  const std::string head = std::string(unit) + " : " + func + "(";
  const std::string tail = ") > " + rest;
  if (text.size() < head.size() + tail.size() + 1) return false;
  if (text.compare(0, head.size(), head) != 0) return false;
  if (text.compare(text.size() - tail.size(), tail.size(), tail) != 0) return false;
  const std::string digits = text.substr(head.size(), text.size() - head.size() - tail.size());
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

// Exactly one line was logged: at error priority, with the client tag, by
// func, with rest after the prefix.
inline void ExpectOnlyError(const LogCapture& log, const char* unit, const std::string& func,
                            const std::string& rest) {
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u) << log.dump();
  EXPECT_EQ(lines[0].prio, 6);
  EXPECT_EQ(lines[0].tag, "OV-RIVAVU-API");
  EXPECT_TRUE(IsLine(lines[0].text, unit, func, rest))
      << "got: " << lines[0].text << "want: " << func << "(N) > " << rest;
}

inline void ExpectPayloadError(const LogCapture& log, const std::string& func,
                               const std::string& rest) {
  ExpectOnlyError(log, "orvane_resource", func, rest);
}

}  // namespace orvane_test

#endif  // ORVANE_TEST_PAYLOAD_TEST_UTIL_HH
