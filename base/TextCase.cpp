/*
 * Builds two 256-entry byte maps at compile time, one to upper case and one to lower case, and
 * sends every casing and case-insensitive comparison through them. ASCII a-z and CP1251 0xE0-0xFF
 * map to their capitals by subtracting 0x20. The listed extra pairs cover the other Cyrillic
 * letters in both directions, and any other byte maps to itself.
 */
#include "base/TextCase.h"

#include <array>
#include <cstdint>

namespace {

// Upper-case partners of the CP1251 Cyrillic letters outside the two
// contiguous 32-letter blocks (Serbian, Macedonian, Ukrainian, Belarusian).
struct TCasePair {
  std::uint8_t Lower;
  std::uint8_t Upper;
};
// Each pair is entered in both tables, so 0xB8 upper-cases to 0xA8 and 0xA8 lower-cases back to
// 0xB8.
constexpr TCasePair kExtraPairs[] = {
    {0x90, 0x80}, {0x83, 0x81}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9D, 0x8D}, {0x9E, 0x8E},
    {0x9F, 0x8F}, {0xA2, 0xA1}, {0xBC, 0xA3}, {0xB4, 0xA5}, {0xB8, 0xA8}, {0xBA, 0xAA},
    {0xBF, 0xAF}, {0xB3, 0xB2}, {0xBE, 0xBD},
};

struct TCaseTables {
  std::array<unsigned char, 256> Upper{};
  std::array<unsigned char, 256> Lower{};
};

constexpr TCaseTables MakeTables() {
  TCaseTables t;
  for (int c = 0; c < 256; ++c) {
    t.Upper[c] = static_cast<unsigned char>(c);
    t.Lower[c] = static_cast<unsigned char>(c);
  }
  for (int c = 'a'; c <= 'z'; ++c) {
    t.Upper[c] = static_cast<unsigned char>(c - 0x20);
    t.Lower[c - 0x20] = static_cast<unsigned char>(c);
  }
  for (int c = 0xE0; c <= 0xFF; ++c) {
    t.Upper[c] = static_cast<unsigned char>(c - 0x20);
    t.Lower[c - 0x20] = static_cast<unsigned char>(c);
  }
  for (const auto& p : kExtraPairs) {
    t.Upper[p.Lower] = p.Upper;
    t.Lower[p.Upper] = p.Lower;
  }
  return t;
}

constexpr TCaseTables kTables = MakeTables();

}  // namespace

unsigned char UpperChar(unsigned char c) { return kTables.Upper[c]; }
unsigned char LowerChar(unsigned char c) { return kTables.Lower[c]; }

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(LowerChar(static_cast<unsigned char>(c)));
  return out;
}

// Compares upper-cased bytes one by one, so bytes mapped to the same capital count as equal;
// lengths are checked first because casing never changes length.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperChar(static_cast<unsigned char>(a[i])) != UpperChar(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// An empty prefix always matches; a prefix longer than the text never does.
bool StartsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}
