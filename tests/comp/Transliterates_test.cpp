/*
 * Checks the CP866 and KOI8-R byte tables, and the string converters built on them, against the
 * system's iconv, then the session code-page conversions and the encoded words made by
 * RecodeHeader. IconvOne asks iconv for the counterpart of one byte. The tables must agree with it
 * wherever both pages share a character, and must pair the remaining bytes so that each table
 * stays the inverse of the other.
 */
#include "comp/Transliterates.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>

namespace {

// What the system's iconv says one byte becomes, or nothing when the
// character does not exist in the target page.
std::optional<std::uint8_t> IconvOne(const char* to, const char* from, std::uint8_t byte) {
  iconv_t cd = iconv_open(to, from);
  // ASSERT_* cannot be used in a function that returns a value, so a failed open is only recorded
  // here.
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  char in = static_cast<char>(byte), out[8];
  char *inPtr = &in, *outPtr = out;
  std::size_t inLeft = 1, outLeft = sizeof(out);
  std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  // An iconv error, or an output other than exactly one byte, means the character has no
  // counterpart.
  if (rc == static_cast<std::size_t>(-1) || outPtr - out != 1) return std::nullopt;
  return static_cast<std::uint8_t>(out[0]);
}

// Lets rows give raw bytes, NUL included, as integers.
std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

TEST(Transliterates, KoiTablesAgreeWithIconvForEverySharedCharacter) {
  int shared = 0;
  for (int b = 0; b < 256; ++b) {
    auto koi = IconvOne("KOI8-R", "CP866", static_cast<std::uint8_t>(b));
    if (!koi) continue;
    ++shared;
    EXPECT_EQ(DosToKoiTable[b], *koi) << "CP866 byte " << b;
    // The reverse table is checked against iconv's own reverse answer, not just against the
    // starting byte.
    auto dos = IconvOne("CP866", "KOI8-R", *koi);
    ASSERT_TRUE(dos);
    EXPECT_EQ(KoiToDosTable[*koi], *dos) << "KOI8-R byte " << int(*koi);
  }
  EXPECT_EQ(shared, 248);  // 128 ASCII + 120 upper-half characters both pages have
}

TEST(Transliterates, EightCharactersWithoutCounterpartArePaired) {
  // 256 - 248 = 8 CP866 bytes have no KOI8-R counterpart; each is tied to one fixed byte in both
  // directions.
  const std::pair<int, int> pairs[] = {{0xF2, 0x99}, {0xF3, 0x98}, {0xF4, 0x93}, {0xF5, 0x9B},
                                       {0xF6, 0x9F}, {0xF7, 0x97}, {0xFC, 0xBF}, {0xFD, 0x9D}};
  for (auto [dos, koi] : pairs) {
    EXPECT_EQ(DosToKoiTable[dos], koi) << dos;
    EXPECT_EQ(KoiToDosTable[koi], dos) << koi;
  }
}

TEST(Transliterates, TablesArePermutationsAndInverse) {
  std::string all;
  // Starts at 1 because the converters stop at the first NUL, so a leading NUL would leave the
  // whole string unconverted. EXPECT_NE shows that the first pass changed something before the
  // round trips restore it.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::string s = all;
  DosToKoi(s);
  EXPECT_NE(s, all);
  KoiToDos(s);
  EXPECT_EQ(s, all);
  KoiToDos(s);
  DosToKoi(s);
  EXPECT_EQ(s, all);
}

TEST(Transliterates, ConversionsOfKnownBytes) {
  // Each row pairs a converter with an input and the expected output. SoftCrToH touches only the
  // one byte the row shows, OemToAnsi maps box drawing to ASCII look-alikes, and the NUL row
  // leaves every byte after the NUL as it was.
  struct Row {
    const char* label;
    void (*fn)(std::string&);
    std::string in, out;
  } rows[] = {
      {"A a er to KOI8-R", DosToKoi, Bytes({0x80, 0xA0, 0xE0}), Bytes({0xE1, 0xC1, 0xD2})},
      {"greater-or-equal", DosToKoi, Bytes({0xF2}), Bytes({0x99})},
      {"copyright back", KoiToDos, Bytes({0xBF}), Bytes({0xFC})},
      {"soft CR only", SoftCrToH, Bytes({0x8D, 0x8E}), Bytes({0x48, 0x8E})},
      {"OEM A to ANSI", OemToAnsi, Bytes({0x80, 0xAF, 0xEF}), Bytes({0xC0, 0xEF, 0xFF})},
      {"ANSI yo to OEM", AnsiToOem, Bytes({0xA8, 0xB8}), Bytes({0xF0, 0xF1})},
      {"box drawing has a look-alike", OemToAnsi, Bytes({0xC4, 0xB3}), "-|"},
      {"stops at NUL", DosToKoi, Bytes({0x80, 0x00, 0x80}), Bytes({0xE1, 0x00, 0x80})},
      {"ASCII untouched", OemToAnsi, "Hello, world", "Hello, world"},
  };
  for (auto& r : rows) {
    std::string s = r.in;
    r.fn(s);
    EXPECT_EQ(s, r.out) << r.label;
  }
}

TEST(Transliterates, SessionModes) {
  struct Row {
    const char* label;
    TClientCodePage mode;
    std::string stored, client;
  } rows[] = {
      {"KOI8-R", TClientCodePage::Koi8, Bytes({0x80, 0xA0}), Bytes({0xE1, 0xC1})},
      {"ANSI", TClientCodePage::Ansi, Bytes({0x80, 0xA0}), Bytes({0xC0, 0xE0})},
      {"OEM: none", TClientCodePage::Oem, Bytes({0x80, 0xA0}), Bytes({0x80, 0xA0})},
  };
  // For each mode, converting to the client and back restores the stored bytes; Oem leaves them as
  // they are.
  for (auto& r : rows) {
    std::string s = r.stored;
    ConvertToClient(r.mode, s);
    EXPECT_EQ(s, r.client) << r.label;
    ConvertFromClient(r.mode, s);
    EXPECT_EQ(s, r.stored) << r.label;
  }
  // Capital EN typed by a KOI8-R client is stored as the Latin H.
  std::string en = Bytes({0xEE});
  ConvertFromClient(TClientCodePage::Koi8, en);
  EXPECT_EQ(en, "H");
  // A byte from an OEM client gets the same replacement as in SoftCrToH.
  std::string raw = Bytes({0x8D});
  ConvertFromClient(TClientCodePage::Oem, raw);
  EXPECT_EQ(raw, "H");
}

TEST(Transliterates, RecodeHeader) {
  // 199 ASCII bytes plus one 8-bit byte make a single encoded word of 11 + 199 + 3 + 2 = 215
  // characters, neither split nor folded.
  std::string longText(199, 'x');
  longText += static_cast<char>(0xC1);
  // Pure ASCII, even with "=?" and "_", and any htcPlain text come back as given. Otherwise the
  // whole text, blank included, becomes one koi8-r Q word with 8-bit bytes written as upper-case
  // =XX.
  struct Row {
    const char* label;
    std::string in;
    THeadersTypeCode type;
    std::string out;
  } rows[] = {
      {"ascii stays", "Re: hello =?_", htcQuotedPrintable, "Re: hello =?_"},
      {"plain keeps 8-bit", "Re: " + Bytes({0xF0}), htcPlain, "Re: " + Bytes({0xF0})},
      {"empty", "", htcQuotedPrintable, ""},
      {"one word", "Re: " + Bytes({0xF0, 0xD2, 0xC9}), htcQuotedPrintable,
       "=?koi8-r?Q?Re: =F0=D2=C9?="},
      {"no folding", longText, htcQuotedPrintable, "=?koi8-r?Q?" + std::string(199, 'x') + "=C1?="},
  };
  for (auto& r : rows) EXPECT_EQ(RecodeHeader(r.in, r.type), r.out) << r.label;
}

}  // namespace
