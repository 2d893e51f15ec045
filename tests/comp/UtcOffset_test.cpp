/*
 * Checks that GetUTC returns UTC minus local time, in whole hours, under several TZ settings.
 * ZoneGuard sets TZ for one case and restores or removes the old value when it goes out of scope.
 */
#include "comp/UtcOffset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

class ZoneGuard {
public:
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) FOld = old;
    setenv("TZ", zone, 1);
    // tzset makes the C library read TZ again; without it the previous zone could stay in effect.
    tzset();
  }
  ~ZoneGuard() {
    if (FOld)
      setenv("TZ", FOld->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  std::optional<std::string> FOld;
};

TEST(GetUTC, IsUtcMinusLocalInWholeHoursWithDaylightSaving) {
  // POSIX TZ counts hours west as positive, so "MSK-3" is three hours east and gives -3, and the
  // half hour of "IST-5:30" is dropped.
  const struct {
    const char* label;
    const char* zone;
    int expected;
  } cases[] = {
      {"Utc", "UTC0", 0},
      {"EastOfGreenwich", "MSK-3", -3},
      {"WestOfGreenwich", "EST5", 5},
      {"HalfHourTruncated", "IST-5:30", -5},
      // Daylight saving time the whole year round: the current offset counts.
      {"DaylightSavingInEffect", "XST5XDT,J1/0,J365/25", 4},
  };
  for (const auto& c : cases) {
    ZoneGuard zone(c.zone);
    EXPECT_EQ(GetUTC(), c.expected) << c.label;
  }
}

}  // namespace
