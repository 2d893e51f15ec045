/*
 * Checks the conversion between a TDateTime, counted in days from 1899-12-30 with the fraction as
 * the time of day, and its calendar parts in both directions. For example, 36896.5 is 2001-01-05
 * at noon. Out-of-range values are clamped.
 */
#include "base/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct DateRow {
  const char* label;
  TDateTime value;
  TDateTimeParts parts;
};

TEST(DateTime, DecodeAndEncode) {
  const DateRow rows[] = {
      {"epoch", 0.0, {1899, 12, 30, 0, 0, 0, 0}},
      {"2001-01-05 noon", 36896.5, {2001, 1, 5, 12, 0, 0, 0}},
      {"end of February", 36950.75, {2001, 2, 28, 18, 0, 0, 0}},
      {"2000-02-29", 36585.0, {2000, 2, 29, 0, 0, 0, 0}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(DecodeDateTime(r.value), r.parts) << r.label;
    EXPECT_DOUBLE_EQ(EncodeDateTime(r.parts), r.value) << r.label;
  }
  const TDateTimeParts ms{2026, 12, 15, 13, 4, 5, 678};
  // Milliseconds survive a round trip.
  EXPECT_EQ(DecodeDateTime(EncodeDateTime(ms)), ms);
}

TEST(DateTime, OutOfRangeValuesAreClamped) {
  EXPECT_EQ(DecodeDateTime(-1e300).Year, 1);
  EXPECT_EQ(DecodeDateTime(1e300).Year, 9999);
  // NaN decodes the same as zero, the epoch.
  EXPECT_EQ(DecodeDateTime(std::nan("")), DecodeDateTime(0));
}

}  // namespace
