// Dates as Internet headers write them (RFC 5322: "Fri, 04 Dec 2026
// 12:03:00 +0300") and the zones FTN messages state in their TZUTC kludge
// (FTS-4008). Where a date comes from is the caller's to say.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/DateTime.h"

// `local` is the wall-clock time in a zone `offsetMinutes` east of UTC.
std::string RfcDateText(const TDateTimeParts& local, int offsetMinutes);
// A TZUTC value ("0300", "-0500", "+0100") in minutes east of UTC; nothing
// when it is not one.
std::optional<int> TzutcMinutes(std::string_view value);
// The offset of this machine's zone at that wall-clock time, in minutes
// east of UTC (the daylight saving time of that date taken into account).
int LocalOffsetMinutes(const TDateTimeParts& local);
// Whether the parts are a date that can be written.
bool IsValidDate(const TDateTimeParts& parts);
