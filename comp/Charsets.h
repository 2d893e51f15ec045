// The charsets text can be in on either side of the gateway: their names for
// iconv, for MIME labels and for the FSC-0054 CHRS kludge, and conversion
// between any two of them. Which charset a message or a client uses is the
// caller's to say.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct TCharset {
  std::string_view Iconv;  // the name iconv knows it by
  std::string_view Mime;   // the label of Content-Type and encoded words
  std::string_view Chrs;   // the FSC-0054 identifier
  int Level = 2;           // the FSC-0054 level: 2 for 8-bit pages, 4 for UTF-8

  bool operator==(const TCharset& other) const { return Iconv == other.Iconv; }
};

namespace charsets {
extern const TCharset Cp866;
extern const TCharset Koi8r;
extern const TCharset Cp1251;
extern const TCharset Utf8;
extern const TCharset Latin1;
}  // namespace charsets

// A charset by any of its names (iconv, MIME, CHRS identifier, a CODEPAGE
// number), compared without regard to case; nothing when unknown.
std::optional<TCharset> FindCharset(std::string_view name);
// The charset a CHRS or CODEPAGE kludge value names ("CP866 2", "IBMPC 2",
// "866"); IBMPC means CP866 on the Cyrillic nodes this gateway serves.
std::optional<TCharset> CharsetOfKludge(std::string_view value);
// The CHRS kludge value a message in this charset carries ("CP866 2").
std::string ChrsKludgeValue(const TCharset& charset);

// Text from one charset into another. What the target lacks is
// transliterated where a look-alike exists, else "?"; a byte that is not
// valid in the source becomes "?". CP866 and KOI8-R go through the fixed
// tables, so every byte has its counterpart.
std::string ConvertCharset(std::string_view text, const TCharset& from, const TCharset& to);

// What ConvertCharset(text, from, to).size() is, without the text where
// the conversion goes byte by byte.
std::size_t ConvertedSize(std::string_view text, const TCharset& from, const TCharset& to);

// The start of `text` that is at most `maxBytes` long and ends on a
// character boundary of the charset.
std::string_view CutToCharacters(std::string_view text, std::size_t maxBytes, const TCharset& charset);

// `text` without an incomplete character at its end (a field cut to its
// size in bytes).
std::string_view WholeCharacters(std::string_view text, const TCharset& charset);

// Whether any byte is above 0x7F.
bool HasEightBit(std::string_view text);
