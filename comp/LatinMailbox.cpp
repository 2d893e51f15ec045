/*
 * Turns a UTF-8 name into ASCII for an address local part, one code point at a time. ASCII letters
 * and digits are copied. Cyrillic letters go through LowerLatin and get a capital first letter
 * when the source letter is upper case. Hard and soft signs vanish, and every other code point,
 * blanks and bad bytes included, becomes one "_", so "Иван Петров" gives "Ivan_Petrov". The main
 * loop reads one code point ahead so ц can see the letter after it.
 */
#include "comp/LatinMailbox.h"

#include <cstdint>

namespace {

// Lower-case Cyrillic а..я (U+0430..U+044F) in GOST 7.79 System B; the
// hard and soft signs leave nothing, ц is "c" before е, и, ы, й.
constexpr std::string_view kLower[32] = {"a", "b", "v", "g",  "d",   "e", "zh", "z", "i",  "j",  "k",
                                         "l", "m", "n", "o",  "p",   "r", "s",  "t", "u",  "f",  "x",
                                         "cz", "ch", "sh", "shh", "", "y", "",   "e", "yu", "ya"};

// Decodes one code point and moves pos past it. For "д" (D0 B4), n is 1, the mask keeps 0x10, and
// the result is 0x10 << 6 | 0x34 = 0x434.
std::uint32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<std::uint8_t>(text[pos++]);
  if (lead < 0x80) return lead;
  std::size_t n = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  std::uint32_t cp = lead & (0x3F >> n);
  if (n == 0) return 0xFFFD;
  for (; n > 0; --n) {
    // A cut or broken sequence gives U+FFFD with pos left on the byte that broke it, so that byte
    // is read again as a lead.
    if (pos >= text.size() || (static_cast<std::uint8_t>(text[pos]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<std::uint8_t>(text[pos++]) & 0x3F);
  }
  return cp;
}

bool SoftensCz(std::uint32_t next) {
  // е и ы й in either case
  return next == 0x0435 || next == 0x0438 || next == 0x044B || next == 0x0439 || next == 0x0415 ||
         next == 0x0418 || next == 0x042B || next == 0x0419;
}

// The Latin form of one Cyrillic letter in lower case; empty for others.
std::string_view LowerLatin(std::uint32_t cp, std::uint32_t next) {
  // Folding upper case first lets one table and one ц test serve both cases: "Ц" before "е" gives
  // "c", then "C" at the caller.
  if (cp >= 0x0410 && cp <= 0x042F) cp += 0x20;
  if (cp == 0x0446 && SoftensCz(next)) return "c";
  if (cp >= 0x0430 && cp <= 0x044F) return kLower[cp - 0x0430];
  switch (cp) {
    case 0x0451: case 0x0401: return "yo";
    case 0x0456: case 0x0406: return "i";
    case 0x0457: case 0x0407: return "yi";
    case 0x0454: case 0x0404: return "ye";
    case 0x0491: case 0x0490: return "g";
    case 0x045E: case 0x040E: return "u";
    default: return {};
  }
}

bool IsUpperCyrillic(std::uint32_t cp) {
  return (cp >= 0x0410 && cp <= 0x042F) || (cp >= 0x0400 && cp <= 0x040F) || cp == 0x0490;
}

}  // namespace

std::string LatinMailbox(std::string_view utf8Name) {
  while (!utf8Name.empty() && static_cast<unsigned char>(utf8Name.front()) <= 0x20) utf8Name.remove_prefix(1);
  while (!utf8Name.empty() && static_cast<unsigned char>(utf8Name.back()) <= 0x20) utf8Name.remove_suffix(1);
  std::string out;
  std::size_t pos = 0;
  std::uint32_t cp = pos < utf8Name.size() ? NextCodePoint(utf8Name, pos) : 0;
  bool more = !utf8Name.empty();
  while (more) {
    more = pos < utf8Name.size();
    const std::uint32_t next = more ? NextCodePoint(utf8Name, pos) : 0;
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) {
      out += static_cast<char>(cp);
    } else if (const std::string_view latin = LowerLatin(cp, next); !latin.empty()) {
      std::string letters(latin);
      // Only the first Latin letter is raised: "Ж" gives "Zh" and "Щ" gives "Shh".
      if (IsUpperCyrillic(cp)) letters[0] = static_cast<char>(letters[0] - 'a' + 'A');
      out += letters;
    } else if (!(cp == 0x044A || cp == 0x044C || cp == 0x042A || cp == 0x042C)) {
      out += '_';
    }
    cp = next;
  }
  // A name that is empty after trimming, or made only of signs, still gets "_".
  return out.empty() ? std::string("_") : out;
}
