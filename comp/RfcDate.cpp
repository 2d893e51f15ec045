#include "comp/RfcDate.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

const char* WeekDay(const TDateTimeParts& p) {
  static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  const std::int64_t days = DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day));
  return kDays[((days % 7) + 7) % 7];
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool IsValidDate(const TDateTimeParts& p) {
  return p.Year >= 1970 && p.Year <= 9999 && p.Month >= 1 && p.Month <= 12 && p.Day >= 1 &&
         p.Day <= DaysInMonth(p.Year, p.Month) && p.Hour >= 0 && p.Hour < 24 && p.Minute >= 0 &&
         p.Minute < 60 && p.Second >= 0 && p.Second < 61;
}

std::string RfcDateText(const TDateTimeParts& local, int offsetMinutes) {
  // Written digit by digit: every overview line has one, and a formatted
  // print costs more than the rest of the date.
  const int magnitude = std::abs(offsetMinutes);
  std::string text;
  text.reserve(32);
  auto digits = [&text](int value, int width) {
    char buf[12];
    int n = 0;
    unsigned v = static_cast<unsigned>(value < 0 ? 0 : value);
    do {
      buf[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    for (int i = n; i < width; ++i) text += '0';
    while (n > 0) text += buf[--n];
  };
  text += WeekDay(local);
  text += ", ";
  digits(local.Day, 2);
  text += ' ';
  text += MonthAbbrev(local.Month);
  text += ' ';
  digits(local.Year, 4);
  text += ' ';
  digits(local.Hour, 2);
  text += ':';
  digits(local.Minute, 2);
  text += ':';
  digits(local.Second, 2);
  text += ' ';
  text += offsetMinutes < 0 ? '-' : '+';
  digits(magnitude / 60, 2);
  digits(magnitude % 60, 2);
  return text;
}

std::optional<int> TzutcMinutes(std::string_view value) {
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && static_cast<unsigned char>(value.back()) <= 0x20) value.remove_suffix(1);
  int sign = 1;
  if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
    sign = value.front() == '-' ? -1 : 1;
    value.remove_prefix(1);
  }
  if (value.size() != 4) return std::nullopt;
  for (char c : value)
    if (c < '0' || c > '9') return std::nullopt;
  const int hours = (value[0] - '0') * 10 + (value[1] - '0');
  const int minutes = (value[2] - '0') * 10 + (value[3] - '0');
  if (hours > 14 || minutes > 59) return std::nullopt;
  return sign * (hours * 60 + minutes);
}

namespace {

// The zone's offset at a wall-clock time given as seconds read as UTC.
int ExactOffsetMinutes(std::time_t asUtc) {
  std::tm tm{};
  localtime_r(&asUtc, &tm);
  const std::time_t instant = asUtc - tm.tm_gmtoff;
  localtime_r(&instant, &tm);
  return static_cast<int>(tm.tm_gmtoff / 60);
}

}  // namespace

int LocalOffsetMinutes(const TDateTimeParts& local) {
  // The wall-clock digits read as UTC, moved back by the zone's offset near
  // that instant: mktime would re-read the zone file for every message.
  const std::time_t asUtc =
      static_cast<std::time_t>(DaysFromCivil(local.Year, static_cast<unsigned>(local.Month),
                                             static_cast<unsigned>(local.Day))) * 86400 +
      local.Hour * 3600 + local.Minute * 60 + local.Second;
  // The messages of an echo come day by day, and the zone asked twice a
  // message takes a process-wide lock: a day whose offset is the same at
  // both ends has it all day long. The zone named in TZ is part of the key:
  // it may be set anew.
  struct TDayOffset {
    std::time_t Day = -1;
    std::string Zone;
    int Minutes = 0;
  };
  thread_local TDayOffset known;
  const char* tz = std::getenv("TZ");
  const std::string_view zone = tz ? tz : "";
  const std::time_t day = asUtc >= 0 ? asUtc / 86400 : (asUtc - 86399) / 86400;
  if (day == known.Day && zone == known.Zone) return known.Minutes;
  const int start = ExactOffsetMinutes(day * 86400);
  if (start != ExactOffsetMinutes(day * 86400 + 86399)) return ExactOffsetMinutes(asUtc);
  known.Day = day;
  known.Zone = zone;
  known.Minutes = start;
  return start;
}
