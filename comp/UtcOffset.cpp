#include "comp/UtcOffset.h"

#include <ctime>

int GetUTC() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is local minus UTC with daylight saving time in effect now.
  return static_cast<int>(-local.tm_gmtoff / 3600);
}
