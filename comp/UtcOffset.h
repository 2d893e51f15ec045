// The machine's distance from UTC, as Date headers and time stamps need it.
#pragma once

// UTC minus local time in whole hours, truncated towards zero (negative east
// of Greenwich), with the daylight saving time in effect now.
int GetUTC();
