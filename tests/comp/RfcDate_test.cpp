#include "comp/RfcDate.h"

#include <gtest/gtest.h>

namespace {

TEST(RfcDate, Rfc5322Text) {
  struct Row {
    const char* label;
    TDateTimeParts local;
    int offset;
    const char* expected;
  } rows[] = {
      {"east of Greenwich", {2026, 12, 4, 12, 3, 0, 0}, 180, "Fri, 04 Dec 2026 12:03:00 +0300"},
      {"west, half hours", {2024, 2, 29, 23, 59, 59, 0}, -210, "Thu, 29 Feb 2024 23:59:59 -0330"},
      {"UTC", {1970, 1, 1, 0, 0, 0, 0}, 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
  };
  for (const auto& r : rows) EXPECT_EQ(RfcDateText(r.local, r.offset), r.expected) << r.label;
}

TEST(RfcDate, TzutcValues) {
  struct Row {
    const char* value;
    std::optional<int> minutes;
  } rows[] = {
      {"0300", 180}, {"+0300", 180}, {"-0500", -300}, {" 0530\r", 330}, {"300", std::nullopt},
      {"03:00", std::nullopt}, {"2500", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(TzutcMinutes(r.value), r.minutes) << r.value;
}

TEST(RfcDate, ValidDates) {
  EXPECT_TRUE(IsValidDate({2024, 2, 29, 0, 0, 0, 0}));
  EXPECT_FALSE(IsValidDate({2023, 2, 29, 0, 0, 0, 0}));
  EXPECT_FALSE(IsValidDate({1899, 12, 30, 0, 0, 0, 0}));
  EXPECT_FALSE(IsValidDate({2024, 13, 1, 0, 0, 0, 0}));
}

}  // namespace
