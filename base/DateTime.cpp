// Conversions between the stored double form and broken-down dates, using the
// proleptic Gregorian calendar (days from civil, as in Howard Hinnant's algorithms).
#include "base/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace {

// Milliseconds in one day, the unit DecodeDateTime rounds to.
constexpr std::int64_t kMsPerDay = 86400000;
// Day number of 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t kEpochOffset = -25569;
// 0001-01-01 and 9999-12-31 as days since 1899-12-30.
constexpr double kMinDays = -693593.0;
constexpr double kMaxDays = 2958465.0;

}  // namespace

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March so that Feb 29 ends the shifted year. For example, 1970-01-01 gives
  // y=1969, era 4, yoe 369, doy 306 and doe 135080, and 4*146097+135080-719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  // The inverse of DaysFromCivil: moves day 0 to 0000-03-01, splits the count into 400-year eras
  // of 146097 days, finds the year and month counted from March, then maps back to January-based
  // months and years.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  if (std::isnan(value)) value = 0;
  if (value < kMinDays) value = kMinDays;
  // The 0.99999999 margin rounds to 86399999 ms, so 9999-12-31 23:59:59.999 is the latest time
  // decoded.
  if (value > kMaxDays + 0.99999999) value = kMaxDays + 0.99999999;
  const auto totalMs = static_cast<std::int64_t>(std::llround(value * static_cast<double>(kMsPerDay)));
  std::int64_t days = totalMs / kMsPerDay;
  std::int64_t ms = totalMs % kMsPerDay;
  // Division truncates toward zero, so a negative remainder moves to the previous day: -0.25 gives
  // day -1 with ms 64800000, which is 1899-12-29 18:00.
  if (ms < 0) {
    ms += kMsPerDay;
    --days;
  }
  TDateTimeParts p;
  CivilFromDays(days + kEpochOffset, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Millisecond = static_cast<int>(ms % 1000);
  return p;
}

TDateTime EncodeDateTime(const TDateTimeParts& p) {
  // Days since 1970 minus kEpochOffset gives days since 1899-12-30, so 1970-01-01 is 25569, and
  // noon adds 0.5.
  const std::int64_t days = DaysFromCivil(p.Year, static_cast<unsigned>(p.Month),
                                          static_cast<unsigned>(p.Day)) - kEpochOffset;
  const double frac = (p.Hour * 3600000.0 + p.Minute * 60000.0 + p.Second * 1000.0 +
                       p.Millisecond) / static_cast<double>(kMsPerDay);
  return static_cast<double>(days) + frac;
}

TDateTimeParts NowLocal() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  TDateTimeParts p;
  p.Year = tm.tm_year + 1900;
  p.Month = tm.tm_mon + 1;
  p.Day = tm.tm_mday;
  p.Hour = tm.tm_hour;
  p.Minute = tm.tm_min;
  // tm_sec can be 60 during a leap second; it is held at 59 so the parts stay within a normal
  // minute.
  p.Second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  p.Millisecond = static_cast<int>(ms % 1000);
  return p;
}

const char* MonthAbbrev(int month) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The double modulo keeps negative months in range: 0 gives index 11 (Dec), and 13 gives Jan.
  return kMonths[((month - 1) % 12 + 12) % 12];
}
