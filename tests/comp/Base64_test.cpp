/*
 * Checks DecodeBase64 on strict input: the length must be a multiple of four, with at most two
 * pads and those only at the end, and with no blanks or characters outside the alphabet. Any
 * breach gives no value, while empty input decodes to an empty string.
 */
#include "comp/Base64.h"

#include <gtest/gtest.h>

TEST(Base64, DecodesAndRefuses) {
  struct Row {
    const char* label;
    std::string text;
    std::optional<std::string> expected;
  } rows[] = {
      {"empty", "", std::string()},
      {"two pads", "YQ==", std::string("a")},
      {"one pad", "YWI=", std::string("ab")},
      {"no pad", "YWJj", std::string("abc")},
      {"NUL bytes", "AGk8VI3Rp2MrdsE7", std::string("\0ivan\0secret", 12)},
      {"all 8-bit", "/+8=", std::string("\xff\xef")},
      {"short", "YWJ", std::nullopt},
      {"outside alphabet", "YW-j", std::nullopt},
      {"pad in the middle", "YQ==YWJj", std::nullopt},
      {"pad before data", "Y=Jj", std::nullopt},
      {"three pads", "Y===", std::nullopt},
      {"blank", "YW Jj", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(DecodeBase64(r.text), r.expected) << r.label;
}
