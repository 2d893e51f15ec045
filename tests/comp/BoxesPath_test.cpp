/*
 * Checks that BoxesPathOf removes a single trailing backslash or slash and leaves a path without
 * one, or an empty path, unchanged.
 */
#include "comp/BoxesPath.h"

#include <gtest/gtest.h>

namespace {

TEST(BoxesPathOf, DropsOneTrailingSeparator) {
  const struct {
    const char* label;
    const char* path;
    const char* expected;
  } cases[] = {
      {"Backslash", "C:\\BOXES\\", "C:\\BOXES"},
      {"TwoBackslashesKeepOne", "C:\\BOXES\\\\", "C:\\BOXES\\"},
      {"Slash", "/var/boxes/", "/var/boxes"},
      {"NoSeparator", "/var/boxes", "/var/boxes"},
      {"Empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BoxesPathOf(c.path), c.expected) << c.label;
  }
}

}  // namespace
