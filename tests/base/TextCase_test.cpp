/*
 * Checks the single-byte case mapping against iconv's CP1251 table. Each byte is turned into its
 * code point, upper-cased by the Unicode rules for Latin and Cyrillic, and turned back, and
 * UpperChar must give that same byte. LowerChar must reverse UpperChar, and the string conversions
 * and case-blind comparisons must follow from the same mapping.
 */
#include "base/TextCase.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

// One CP1251 byte as its Unicode code point, through iconv; nothing for the
// one byte CP1251 leaves unassigned.
class TCp1251 {
public:
  TCp1251() {
    FToUcs = iconv_open("UTF-32LE", "CP1251");
    FFromUcs = iconv_open("CP1251", "UTF-32LE");
  }
  ~TCp1251() {
    iconv_close(FToUcs);
    iconv_close(FFromUcs);
  }
  // Feeds exactly one input byte and reads one little-endian UTF-32 unit, with out[0] as the
  // lowest byte; an iconv failure means the byte has no code point.
  std::optional<std::uint32_t> ToUcs(unsigned char c) const {
    char in[1] = {static_cast<char>(c)};
    unsigned char out[4] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    std::size_t il = 1, ol = 4;
    if (iconv(FToUcs, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return std::nullopt;
    return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<std::uint32_t>(out[3]) << 24);
  }
  // Leaves room for only one output byte, so a code point that CP1251 lacks makes iconv fail and
  // gives nothing.
  std::optional<unsigned char> FromUcs(std::uint32_t cp) const {
    unsigned char in[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8),
                           static_cast<unsigned char>(cp >> 16), static_cast<unsigned char>(cp >> 24)};
    char out[1] = {};
    char* ip = reinterpret_cast<char*>(in);
    char* op = out;
    std::size_t il = 4, ol = 1;
    if (iconv(FFromUcs, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return std::nullopt;
    return static_cast<unsigned char>(out[0]);
  }

private:
  iconv_t FToUcs;
  iconv_t FFromUcs;
};

// Unicode's simple upper case for the scripts CP1251 holds.
std::uint32_t UcsUpper(std::uint32_t cp) {
  // Only these ranges change. ASCII a-z and the 0x430-0x44F block move down by 0x20, the
  // 0x450-0x45F block moves down by 0x50 (0x451 becomes 0x401), and 0x491 becomes 0x490.
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
  if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
  if (cp == 0x491) return 0x490;
  return cp;
}

TEST(TextCase, UpperCharAgreesWithUnicodeForEveryCp1251Byte) {
  TCp1251 cp1251;
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    auto cp = cp1251.ToUcs(c);
    if (!cp) {
      // The unassigned byte must map to itself.
      EXPECT_EQ(UpperChar(c), c) << "unassigned byte " << b;
      continue;
    }
    auto expected = cp1251.FromUcs(UcsUpper(*cp));
    // The upper-case letter must exist in CP1251, otherwise the loop stops here.
    ASSERT_TRUE(expected) << "byte " << b;
    EXPECT_EQ(UpperChar(c), *expected) << "byte " << b;
  }
}

TEST(TextCase, LowerCharUndoesUpperCharForEveryLetter) {
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    // Only the bytes that UpperChar changes are lower-case letters. The second check makes sure
    // that upper-casing again after the round trip lands on the same byte.
    if (UpperChar(c) != c) {
      EXPECT_EQ(LowerChar(UpperChar(c)), c) << "byte " << b;
      EXPECT_EQ(UpperChar(LowerChar(UpperChar(c))), UpperChar(c)) << "byte " << b;
    }
  }
}

TEST(TextCase, StringsAndComparisons) {
  // "Иван Ёлкин" in CP1251.
  const std::string lower = "\xE8\xE2\xE0\xED \xB8\xEB\xEA\xE8\xED";
  const std::string upper = "\xC8\xC2\xC0\xCD \xA8\xCB\xCA\xC8\xCD";
  EXPECT_EQ(UpperCase(lower), upper);
  EXPECT_EQ(LowerCase(upper), lower);
  EXPECT_EQ(UpperCase("Guest User 1"), "GUEST USER 1");
  // SameText compares case-blind with the CP1251 mapping, so Cyrillic text in different case
  // counts as equal, but a string never equals a longer one that starts with it.
  EXPECT_TRUE(SameText(lower, upper));
  EXPECT_TRUE(SameText("NntpPort", "NNTPPORT"));
  EXPECT_FALSE(SameText("NNTPPort", "NNTPPort2"));
  EXPECT_FALSE(SameText("a", "b"));
  EXPECT_TRUE(StartsWithText("EchoArea X", "ECHOAREA"));
  // A text shorter than the prefix does not start with it.
  EXPECT_FALSE(StartsWithText("Echo", "ECHOAREA"));
}

}  // namespace
