/*
 * Builds a message file name from one system clock reading: the seconds are broken down in UTC by
 * gmtime_r, and the milliseconds of that same reading are appended.
 */
#include "comp/MsgName.h"

#include <chrono>
#include <cstdio>
#include <ctime>

std::string GenMsgName() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Taken from the same now as the seconds, so the two parts never straddle a second boundary.
  const int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char name[64];
  std::snprintf(name, sizeof name, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d-%3.3d.m", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return name;
}
