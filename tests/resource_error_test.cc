// Error texts: one fixed text per code, a fixed text for anything else.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "orvane_resource.h"

namespace {

constexpr int kCodes[] = {
    ORVANE_RESOURCE_ERROR_NONE,          ORVANE_RESOURCE_ERROR_INVALID_PARAMETER,
    ORVANE_RESOURCE_ERROR_OUT_OF_MEMORY, ORVANE_RESOURCE_ERROR_PERMISSION_DENIED,
    ORVANE_RESOURCE_ERROR_NO_DATA,       ORVANE_RESOURCE_ERROR_OPERATION_FAILED,
    ORVANE_RESOURCE_ERROR_SERVICE_UNAVAILABLE, ORVANE_RESOURCE_ERROR_NOT_SUPPORTED,
};

TEST(ErrorToString, EachCodeHasItsOwnText) {
  std::set<std::string> seen;
  for (int code : kCodes) {
    SCOPED_TRACE(code);
    const char* text = orvane_resource_error_to_string(code);
    ASSERT_NE(nullptr, text);
    EXPECT_STRNE("unknown error", text);
    EXPECT_STRNE("", text);
    seen.insert(text);
  }
  EXPECT_EQ(std::size(kCodes), seen.size());
  // Spot checks of the words the reference documents.
  EXPECT_STREQ("invalid parameter", orvane_resource_error_to_string(-22));
  EXPECT_STREQ("thing service unavailable", orvane_resource_error_to_string(-1073741826));
}

TEST(ErrorToString, TheTextIsStatic) {
  const char* first = orvane_resource_error_to_string(ORVANE_RESOURCE_ERROR_NO_DATA);
  EXPECT_EQ(first, orvane_resource_error_to_string(ORVANE_RESOURCE_ERROR_NO_DATA));
}

TEST(ErrorToString, OtherValuesGiveTheUnknownText) {
  // Neighbours of real codes, the proxy's own -1 and the facility's -5, and the extremes.
  for (int code : {1, -1, -5, -21, -23, -1073741823, -1073741824, -1073741827, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(code);
    const char* text = orvane_resource_error_to_string(code);
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("unknown error", text);
  }
}

}  // namespace
