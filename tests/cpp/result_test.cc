// Result<T> and Result<void> as std::expected has them: value or error,
// value() throwing, value_or, and_then/transform/or_else passing errors
// through untouched, and the assertion on dereferencing an error.
#include <gtest/gtest.h>

#include <orvane/resource.hpp>

#include <memory>
#include <string>

#include "emulator.hh"

namespace {

using orvane::errc;
using orvane::Result;

// Empty text gives errc::no_data and other text goes through std::stoi, so parse("") is the
// failing start of a chain and parse("21") a start holding 21. Text without a number would throw
// from std::stoi instead of becoming an error.
Result<int> parse(const std::string& s) {
  if (s.empty()) return errc::no_data;
  return std::stoi(s);
}

TEST(CppResult, HoldsAValueOrAnError) {
  Result<int> ok = 4;
  Result<int> bad = errc::permission_denied;
  EXPECT_TRUE(ok);
  EXPECT_TRUE(ok.has_value());
  EXPECT_FALSE(ok.error());
  EXPECT_EQ(*ok, 4);
  EXPECT_EQ(ok.value(), 4);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error(), errc::permission_denied);
  // Comparing with std::errc asks the error category for an equivalent condition, so this checks
  // the mapping and not just the stored number.
  EXPECT_EQ(bad.error(), std::errc::permission_denied);
  EXPECT_THROW((void)bad.value(), std::system_error);
  try {
    (void)bad.value();
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), errc::permission_denied);
  }
  EXPECT_EQ(ok.value_or(9), 4);
  EXPECT_EQ(bad.value_or(9), 9);
  // Move-only values move out.
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(5);
  std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 5);
  Result<std::unique_ptr<int>> none = errc::out_of_memory;
  EXPECT_EQ(std::move(none).value_or(nullptr), nullptr);
}

TEST(CppResult, ContinuationsRunOnlyOnAValue) {
  int calls = 0;
  // Returns a Result itself, as and_then requires, and counts its runs so that a skipped call can
  // be told from one whose outcome was dropped.
  auto twice = [&](int v) { ++calls; return Result<int>(v * 2); };
  EXPECT_EQ(parse("21").and_then(twice).value(), 42);
  EXPECT_EQ(parse("").and_then(twice).error(), errc::no_data);
  EXPECT_EQ(calls, 1);

  Result<std::string> text = parse("7").transform([](int v) { return std::to_string(v) + "!"; });
  EXPECT_EQ(text.value(), "7!");
  EXPECT_EQ(parse("").transform([](int v) { return v + 1; }).error(), errc::no_data);

  // A callable returning nothing turns the Result<int> into a Result<void>. The count goes from 1
  // to 2 here and must stay 2 after the same call on parse("").
  Result<void> done = parse("1").transform([&](int) { ++calls; });
  EXPECT_TRUE(done);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(parse("").transform([&](int) { ++calls; }).error(), errc::no_data);
  EXPECT_EQ(calls, 2);

  // or_else mirrors and_then: the error from parse("") is replaced by 0, while parse("3") keeps
  // its 3 and never takes the fallback.
  EXPECT_EQ(parse("").or_else([](std::error_code) { return Result<int>(0); }).value(), 0);
  EXPECT_EQ(parse("3").or_else([](std::error_code) { return Result<int>(0); }).value(), 3);
}

TEST(CppResult, VoidResultsCarryOnlyTheError) {
  Result<void> ok;
  Result<void> from_empty = std::error_code();
  Result<void> bad = errc::operation_failed;
  EXPECT_TRUE(ok);
  EXPECT_TRUE(from_empty);  // an empty code is success
  EXPECT_FALSE(bad);
  EXPECT_NO_THROW(ok.value());
  EXPECT_THROW(bad.value(), std::system_error);
  EXPECT_EQ(ok.and_then([] { return Result<int>(1); }).value(), 1);
  EXPECT_EQ(bad.and_then([] { return Result<int>(1); }).error(), errc::operation_failed);
  EXPECT_EQ(ok.transform([] { return 2; }).value(), 2);
  // The recovery returns a default Result<void>, which counts as success.
  EXPECT_TRUE(bad.or_else([](std::error_code) { return Result<void>(); }));
}

#ifndef NDEBUG
TEST(CppResultDeathTest, DereferencingAnErrorIsCaughtInDebugBuilds) {
  // The threadsafe style runs the test program again, which only the
  // emulator itself can start: under it, the child is a plain fork.
  GTEST_FLAG_SET(death_test_style, orvane_test::under_emulator() ? "fast" : "threadsafe");
  Result<int> bad = errc::no_data;
  EXPECT_DEATH((void)*bad, "dereferenced without a value");
  // The arrow operator is a separate way to the value, so it needs the assertion as well as the
  // star.
  Result<std::string> bad_text = errc::no_data;
  EXPECT_DEATH((void)bad_text->size(), "dereferenced without a value");
}
#endif

}  // namespace
