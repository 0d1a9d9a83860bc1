// The run-time version: the macros' version as text, static, the same text
// at every call.
#include <gtest/gtest.h>

#include <string>

#include "orvane_resource.h"

namespace {

TEST(RuntimeVersion, IsTheVersionOfTheHeaderItWasBuiltWith) {
  const std::string expected = std::to_string(ORVANE_RESOURCE_VERSION_MAJOR) + "." +
                               std::to_string(ORVANE_RESOURCE_VERSION_MINOR) + "." +
                               std::to_string(ORVANE_RESOURCE_VERSION_PATCH);
  ASSERT_NE(nullptr, orvane_resource_version());
  EXPECT_EQ(expected, orvane_resource_version());
}

TEST(RuntimeVersion, TheTextIsStatic) {
  EXPECT_EQ(orvane_resource_version(), orvane_resource_version());
}

}  // namespace
