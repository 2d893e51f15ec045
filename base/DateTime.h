// Date-times as FTN software keeps them: the days-since-1899-12-30 double of
// the stored formats and the broken-down local time that headers and packet
// names are made of. Time zones are the caller's business.
#pragma once

#include <cstdint>

// Days since 1899-12-30 00:00; the fraction is the time of day.
using TDateTime = double;

struct TDateTimeParts {
  int Year = 1899;
  int Month = 12;  // 1..12
  int Day = 30;    // 1..31
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;

  bool operator==(const TDateTimeParts&) const = default;
};

// Whole milliseconds, rounded; out-of-range values are clamped to 0001-01-01..9999-12-31.
TDateTimeParts DecodeDateTime(TDateTime value);
TDateTime EncodeDateTime(const TDateTimeParts& parts);
// The current local time of this machine.
TDateTimeParts NowLocal();

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
void CivilFromDays(std::int64_t days, int& year, int& month, int& day);

// "Jan".."Dec" for 1..12 (taken modulo 12, as stored dates may be off).
const char* MonthAbbrev(int month);
