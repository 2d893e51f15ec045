/*
 * Checks the date helpers for mail headers: RFC 5322 date text built from local parts and an
 * offset in minutes, parsing of TZUTC values, and date validation. It also checks
 * LocalOffsetMinutes under zones set through TZ. TZone sets TZ for one scope and then restores the
 * old value or removes it, calling tzset each time so the C library rereads the zone.
 */
#include "comp/RfcDate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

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
  // The offset is in minutes east of UTC and prints as sign, hours and minutes, so -210 becomes
  // -0330.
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
  // Four digits are accepted, with an optional sign and surrounding blanks. Three digits, a colon
  // or an hour of 25 give nothing.
  for (const auto& r : rows) EXPECT_EQ(TzutcMinutes(r.value), r.minutes) << r.value;
}

TEST(RfcDate, ValidDates) {
  EXPECT_TRUE(IsValidDate({2024, 2, 29, 0, 0, 0, 0}));
  EXPECT_FALSE(IsValidDate({2023, 2, 29, 0, 0, 0, 0}));
  // 1899-12-30 is rejected even though it is a real calendar day.
  EXPECT_FALSE(IsValidDate({1899, 12, 30, 0, 0, 0, 0}));
  EXPECT_FALSE(IsValidDate({2024, 13, 1, 0, 0, 0, 0}));
}

}  // namespace

namespace {

// The zone of the process for one test, restored after it.
class TZone {
public:
  explicit TZone(const char* tz) {
    // The value from getenv is copied into FOld before setenv can replace it.
    if (const char* old = std::getenv("TZ")) FOld = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TZone() {
    if (FOld) setenv("TZ", FOld->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

private:
  std::optional<std::string> FOld;
};

TEST(RfcDate, LocalOffsetOfTheDateItself) {
  struct Row {
    const char* label;
    const char* tz;
    TDateTimeParts local;
    int minutes;
  } rows[] = {
      {"UTC", "UTC0", {2026, 12, 4, 12, 0, 0, 0}, 0},
      {"Moscow", "MSK-3", {2026, 12, 4, 12, 0, 0, 0}, 180},
      {"New York in winter", "EST5EDT,M3.2.0,M11.1.0", {2026, 12, 4, 12, 0, 0, 0}, -300},
      {"New York in summer", "EST5EDT,M3.2.0,M11.1.0", {2026, 7, 4, 12, 0, 0, 0}, -240},
      {"Newfoundland", "NST3:30", {2026, 12, 4, 12, 0, 0, 0}, -210},
  };
  for (const auto& r : rows) {
    TZone zone(r.tz);
    // The offset follows the given date rather than today, so the same zone gives -300 in December
    // and -240 in July.
    EXPECT_EQ(LocalOffsetMinutes(r.local), r.minutes) << r.label;
  }
}

// Messages of one day come in a row; the day the clocks move has two offsets.
TEST(RfcDate, LocalOffsetAcrossTheDayTheClocksMove) {
  // On 2026-03-08 the clocks move at 2:00, so 1:59 is still -300 and 3:00 is -240. On 2026-11-01
  // at 3:00 the offset is back at -300.
  TZone zone("EST5EDT,M3.2.0,M11.1.0");
  struct Row {
    TDateTimeParts local;
    int minutes;
  } rows[] = {
      {{2026, 3, 7, 23, 0, 0, 0}, -300}, {{2026, 3, 8, 0, 30, 0, 0}, -300}, {{2026, 3, 8, 1, 59, 0, 0}, -300},
      {{2026, 3, 8, 3, 0, 0, 0}, -240},  {{2026, 3, 8, 23, 0, 0, 0}, -240}, {{2026, 3, 9, 0, 0, 0, 0}, -240},
      {{2026, 3, 9, 12, 0, 0, 0}, -240}, {{2026, 11, 1, 3, 0, 0, 0}, -300}, {{2026, 3, 9, 13, 0, 0, 0}, -240},
  };
  for (const auto& r : rows)
    EXPECT_EQ(LocalOffsetMinutes(r.local), r.minutes) << r.local.Month << "-" << r.local.Day << " " << r.local.Hour;
}

}  // namespace
