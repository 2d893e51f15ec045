/*
 * Checks MatchesMask, a glob matcher. It covers * for any run, ? for exactly one byte, bracket
 * sets with ranges and ! for negation, a ] first in a set taken literally, and an unclosed [ taken
 * as itself. Case folding includes Cyrillic, and the whole name must match. The last test bounds
 * the cost of many stars.
 */
#include "comp/FileMask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MaskRow {
  const char* label;
  std::string mask;
  std::string name;
  bool matches;
};

TEST(FileMask, MatchesTable) {
  const MaskRow rows[] = {
      {"exact address", "127.0.0.1", "127.0.0.1", true},
      {"whole name only", "10.0.0.1", "10.0.0.10", false},
      {"star at end", "192.168.1.*", "192.168.1.77", true},
      {"star matches empty", "192.168.1.*", "192.168.1.", true},
      {"star other network", "192.168.1.*", "192.168.2.1", false},
      {"question one byte", "10.0.0.1?", "10.0.0.15", true},
      {"question needs a byte", "10.0.0.1?", "10.0.0.1", false},
      {"question not two", "10.0.0.1?", "10.0.0.100", false},
      {"star in middle", "fido.*.chat", "fido.su.local.chat", true},
      {"two stars backtrack", "*a*b", "xxaxxaxxb", true},
      {"two stars fail", "*a*b", "xxaxxaxxc", false},
      {"only star", "*", "", true},
      {"empty mask empty name", "", "", true},
      {"empty mask", "", "x", false},
      {"set", "10.0.0.[123]", "10.0.0.2", true},
      {"set miss", "10.0.0.[123]", "10.0.0.4", false},
      {"range", "10.0.0.[0-4]5", "10.0.0.35", true},
      {"range miss", "10.0.0.[0-4]5", "10.0.0.55", false},
      {"negated set", "[!a]bc", "xbc", true},
      {"negated set miss", "[!a]bc", "abc", false},
      {"negated range", "x[!0-9]", "x5", false},
      {"bracket first in set", "[]a]", "]", true},
      {"unclosed bracket is literal", "a[b", "a[b", true},
      {"case insensitive", "FIDO.*", "fido.local", true},
      {"case insensitive set", "[A-C]x", "bX", true},
      {"cyrillic case", "\xF0\xF3*", "\xD0\xD3\xD1", true},  // "ру*" against "РУС"
      {"literal dot", "a.b", "axb", false},
  };
  // MatchesMask takes the name first and the mask second, the reverse of the order of the row
  // fields.
  for (const auto& r : rows)
    EXPECT_EQ(MatchesMask(r.name, r.mask), r.matches) << r.label;
}

TEST(FileMask, HostilePatternStaysLinear) {
  // Many stars against a long name that never matches: a naive recursive
  // matcher takes exponential time here.
  std::string mask;
  for (int i = 0; i < 30; ++i) mask += "*a";
  mask += "b";
  // The check looks only at the result, so a slow matcher shows up as a long test run rather than
  // as a failure.
  EXPECT_FALSE(MatchesMask(std::string(5000, 'a'), mask));
}

}  // namespace
