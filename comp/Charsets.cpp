/*
 * Knows charsets by name and converts text between them by the cheapest route: the text unchanged
 * when both charsets are equal or no byte is above 0x7F, the fixed byte tables between CP866 and
 * KOI8-R, per-byte texts built once from iconv for four common pairs, and otherwise a new iconv
 * descriptor for each call. ConvertedSize follows the same routes to count bytes, converting in
 * full only where no table applies. Equality of two charsets compares only their iconv names.
 */
#include "comp/Charsets.h"

#include <iconv.h>

#include <array>
#include <cerrno>

#include "base/TextCase.h"
#include "base/gwError.h"
#include "comp/Transliterates.h"

namespace charsets {
// The fields are iconv name, MIME label, CHRS identifier and level; only these five are visible
// outside, the rest are reached through FindCharset.
const TCharset Cp866{"CP866", "ibm866", "CP866", 2};
const TCharset Koi8r{"KOI8-R", "koi8-r", "KOI8-R", 2};
const TCharset Cp1251{"CP1251", "windows-1251", "CP1251", 2};
const TCharset Utf8{"UTF-8", "utf-8", "UTF-8", 4};
const TCharset Latin1{"ISO-8859-1", "iso-8859-1", "LATIN-1", 2};
}  // namespace charsets

namespace {

const TCharset Cp437{"CP437", "ibm437", "CP437", 2};
const TCharset Cp850{"CP850", "ibm850", "CP850", 2};
const TCharset Koi8u{"KOI8-U", "koi8-u", "KOI8-U", 2};
const TCharset Latin2{"ISO-8859-2", "iso-8859-2", "LATIN-2", 2};
const TCharset Latin5{"ISO-8859-5", "iso-8859-5", "LATIN-5", 2};
const TCharset Cp1252{"CP1252", "windows-1252", "CP1252", 2};
const TCharset Ascii{"US-ASCII", "us-ascii", "ASCII", 1};

struct TAlias {
  std::string_view Name;
  const TCharset* Charset;
};

// FSC-0054 identifiers, CODEPAGE numbers, MIME labels and iconv names.
const std::array<TAlias, 33> kAliases{{
    {"CP866", &charsets::Cp866},   {"IBM866", &charsets::Cp866},   {"866", &charsets::Cp866},
    {"IBMPC", &charsets::Cp866},   {"+7_FIDO", &charsets::Cp866},  {"+7", &charsets::Cp866},
    {"ALT", &charsets::Cp866},     {"KOI8-R", &charsets::Koi8r},   {"KOI8", &charsets::Koi8r},
    {"20866", &charsets::Koi8r},   {"CP1251", &charsets::Cp1251},  {"WINDOWS-1251", &charsets::Cp1251},
    {"1251", &charsets::Cp1251},   {"UTF-8", &charsets::Utf8},     {"UTF8", &charsets::Utf8},
    {"65001", &charsets::Utf8},    {"LATIN-1", &charsets::Latin1}, {"ISO-8859-1", &charsets::Latin1},
    {"LATIN1", &charsets::Latin1}, {"CP437", &Cp437},             {"IBM437", &Cp437},
    {"437", &Cp437},               {"CP850", &Cp850},             {"IBM850", &Cp850},
    {"850", &Cp850},               {"KOI8-U", &Koi8u},            {"LATIN-2", &Latin2},
    {"ISO-8859-2", &Latin2},       {"LATIN-5", &Latin5},          {"ISO-8859-5", &Latin5},
    {"CP1252", &Cp1252},           {"WINDOWS-1252", &Cp1252},     {"ASCII", &Ascii},
}};

// Single-byte text between the two pages of the fixed tables.
std::string ThroughTable(std::string_view text, const std::array<std::uint8_t, 256>& table) {
  // Same length as the input: every byte, those below 0x80 too, is replaced by its table entry.
  std::string out(text);
  for (char& c : out) c = static_cast<char>(table[static_cast<std::uint8_t>(c)]);
  return out;
}

// Owns one iconv descriptor, closed in the destructor, with copying deleted so it is closed once;
// the //TRANSLIT suffix asks iconv for look-alikes where the target lacks a character, and an
// unknown pair throws EgwError.
class TIconv {
public:
  TIconv(const TCharset& from, const TCharset& to) {
    const std::string target = std::string(to.Iconv) + "//TRANSLIT";
    FCd = iconv_open(target.c_str(), std::string(from.Iconv).c_str());
    if (FCd == reinterpret_cast<iconv_t>(-1))
      throw EgwError("iconv cannot convert " + std::string(from.Iconv) + " to " + std::string(to.Iconv));
  }
  ~TIconv() { iconv_close(FCd); }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  // Converts through a 4096-byte buffer that is emptied into the result after every iconv call;
  // E2BIG only means the buffer filled, so the loop goes on.
  std::string Convert(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2 + 16);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buffer[4096];
    while (inLeft > 0) {
      char* outPtr = buffer;
      std::size_t outLeft = sizeof buffer;
      const std::size_t rc = iconv(FCd, &in, &inLeft, &outPtr, &outLeft);
      out.append(buffer, outPtr - buffer);
      if (rc != static_cast<std::size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // An invalid or cut sequence in the source: one byte of it becomes "?".
      out += '?';
      // For a sequence cut at the end of the text each remaining byte becomes its own "?"; the
      // reset clears any shift state the bad input left.
      ++in;
      --inLeft;
      iconv(FCd, nullptr, nullptr, nullptr, nullptr);
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    // A call with no input writes any closing shift sequence the target needs.
    iconv(FCd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, outPtr - buffer);
    return out;
  }

private:
  iconv_t FCd;
};

using TByteTexts = std::array<std::string, 256>;

TByteTexts BuildByteTexts(const TCharset& from, const TCharset& to) {
  TIconv cd(from, to);
  TByteTexts table;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    // Each byte is converted alone, so one that is invalid in the source comes out as "?"; byte 0
    // is stored as one NUL without a call.
    table[b] = b == 0 ? std::string(1, '\0') : cd.Convert(std::string_view(&byte, 1));
  }
  return table;
}

// The pairs every session converts, each byte's text built once from iconv
// and read-only afterwards: a message costs no iconv descriptor.
const TByteTexts* ByteTexts(const TCharset& from, const TCharset& to) {
  // Function-local statics: each table is built once on its first use, and C++ initialises them
  // without a race between threads.
  if (to == charsets::Utf8) {
    if (from == charsets::Cp866) {
      static const TByteTexts table = BuildByteTexts(charsets::Cp866, charsets::Utf8);
      return &table;
    }
    if (from == charsets::Koi8r) {
      static const TByteTexts table = BuildByteTexts(charsets::Koi8r, charsets::Utf8);
      return &table;
    }
    if (from == charsets::Cp1251) {
      static const TByteTexts table = BuildByteTexts(charsets::Cp1251, charsets::Utf8);
      return &table;
    }
  }
  if (from == charsets::Cp866 && to == charsets::Cp1251) {
    static const TByteTexts table = BuildByteTexts(charsets::Cp866, charsets::Cp1251);
    return &table;
  }
  return nullptr;
}

}  // namespace

// A linear scan of the alias table; the first matching alias gives a copy of its charset.
std::optional<TCharset> FindCharset(std::string_view name) {
  for (const TAlias& alias : kAliases)
    if (SameText(alias.Name, name)) return *alias.Charset;
  return std::nullopt;
}

// Skips leading bytes up to 0x20 and takes the first word, so "CP866 2" looks up "CP866" and the
// level is not checked; a blank value looks up an empty name, which no alias has.
std::optional<TCharset> CharsetOfKludge(std::string_view value) {
  std::size_t b = 0;
  while (b < value.size() && static_cast<unsigned char>(value[b]) <= 0x20) ++b;
  std::size_t e = b;
  while (e < value.size() && static_cast<unsigned char>(value[e]) > 0x20) ++e;
  return FindCharset(value.substr(b, e - b));
}

std::string ChrsKludgeValue(const TCharset& charset) {
  return std::string(charset.Chrs) + " " + std::to_string(charset.Level);
}

bool HasEightBit(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > 0x7F) return true;
  return false;
}

// With a table, ASCII bytes are copied and each higher byte adds its ready text from the table.
std::string ConvertCharset(std::string_view text, const TCharset& from, const TCharset& to) {
  if (from == to || !HasEightBit(text)) return std::string(text);
  if (from == charsets::Cp866 && to == charsets::Koi8r) return ThroughTable(text, DosToKoiTable);
  if (from == charsets::Koi8r && to == charsets::Cp866) return ThroughTable(text, KoiToDosTable);
  if (const TByteTexts* table = ByteTexts(from, to)) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
      const auto b = static_cast<std::uint8_t>(c);
      if (b < 0x80) out += c;
      else out += (*table)[b];
    }
    return out;
  }
  TIconv cd(from, to);
  return cd.Convert(text);
}

std::size_t ConvertedSize(std::string_view text, const TCharset& from, const TCharset& to) {
  if (from == to || !HasEightBit(text)) return text.size();
  // The fixed tables between the two Cyrillic pages map byte to byte.
  if ((from == charsets::Cp866 && to == charsets::Koi8r) || (from == charsets::Koi8r && to == charsets::Cp866))
    return text.size();
  if (const TByteTexts* table = ByteTexts(from, to)) {
    std::size_t size = 0;
    for (char c : text) {
      const auto b = static_cast<std::uint8_t>(c);
      // Bytes below 0x80 count 1 and others the length of their table text; pairs without a table
      // are converted in full just to be measured.
      size += b < 0x80 ? 1 : (*table)[b].size();
    }
    return size;
  }
  return ConvertCharset(text, from, to).size();
}

std::string_view CutToCharacters(std::string_view text, std::size_t maxBytes, const TCharset& charset) {
  if (text.size() <= maxBytes) return text;
  // text[maxBytes] exists because the text is longer; worked in UTF-8, "a" followed by C3 A9 with
  // maxBytes 2 finds a continuation byte at 2, backs up to 1 and returns "a".
  std::size_t end = maxBytes;
  // A UTF-8 character is cut before its lead byte, never inside.
  if (charset == charsets::Utf8)
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string_view WholeCharacters(std::string_view text, const TCharset& charset) {
  if (!(charset == charsets::Utf8) || text.empty()) return text;
  // Back to the last lead byte; keep it only when its sequence is complete.
  std::size_t lead = text.size();
  while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead == 0) return text.substr(0, 0);
  const auto b = static_cast<unsigned char>(text[lead - 1]);
  // Worked: 61 C3 stops the scan at lead C3, which needs 2 bytes while only 1 is there, so "a" is
  // returned; 61 C3 A9 has both and is kept whole, and an ASCII last byte needs 1 and always
  // stays.
  const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  return text.size() - (lead - 1) >= need ? text : text.substr(0, lead - 1);
}
