/*
 * Checks that GenMsgName gives 14 digits, a dash, three millisecond digits and .m.
 */
#include "comp/MsgName.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(GenMsgName, IsTheUtcTimeWithMilliseconds) {
  EXPECT_TRUE(std::regex_match(GenMsgName(), std::regex("\\d{14}-\\d{3}\\.m")));
}

}  // namespace
