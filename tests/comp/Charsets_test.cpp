/*
 * Checks the charset layer: reading a kludge value into a charset, writing the CHRS value, and
 * converting between CP866, KOI8-R, CP1251 and UTF-8 with fallbacks for characters the target
 * lacks. It also covers cutting text on character boundaries and the client code pages with their
 * MIME names and conversions. The same greeting spelled in each charset serves as both input and
 * expected output, so every pair of conversions is compared byte for byte.
 */
#include "comp/Charsets.h"

#include <gtest/gtest.h>

#include "comp/Transliterates.h"

namespace {

// "Привет" in each charset.
const std::string kOem = "\x8F\xE0\xA8\xA2\xA5\xE2";
const std::string kKoi = "\xF0\xD2\xC9\xD7\xC5\xD4";
const std::string kAnsi = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string kUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

// The level after the name does not affect the lookup, and neither do case or leading blanks; a
// bare number is taken as a code page. IBMPC and +7_FIDO both give CP866.
TEST(Charsets, KludgeValuesNameTheirCharset) {
  struct Row {
    const char* label;
    const char* value;
    const char* iconv;  // nullptr: unknown
  } rows[] = {
      {"CP866 level 2", "CP866 2", "CP866"},
      {"IBMPC is CP866 on Cyrillic nodes", "IBMPC 2", "CP866"},
      {"+7_FIDO", "+7_FIDO 2", "CP866"},
      {"KOI8-R", "KOI8-R 2", "KOI8-R"},
      {"UTF-8 level 4", "UTF-8 4", "UTF-8"},
      {"LATIN-1", "LATIN-1 2", "ISO-8859-1"},
      {"CP437", "CP437 2", "CP437"},
      {"CP1251", "CP1251 2", "CP1251"},
      {"lower case, leading blank", " cp1251 2", "CP1251"},
      {"CODEPAGE number", "866", "CP866"},
      {"CODEPAGE 1251", "1251", "CP1251"},
      {"unknown identifier", "MACINTOSH 2", nullptr},
      {"empty", "", nullptr},
  };
  for (const auto& r : rows) {
    const auto charset = CharsetOfKludge(r.value);
    if (!r.iconv) {
      EXPECT_FALSE(charset) << r.label;
      continue;
    }
    ASSERT_TRUE(charset) << r.label;
    EXPECT_EQ(charset->Iconv, r.iconv) << r.label;
  }
}

TEST(Charsets, ChrsKludgeWrittenAsFsc0054HasIt) {
  // The level written is 2 for CP866 and KOI8-R and 4 for UTF-8.
  EXPECT_EQ(ChrsKludgeValue(charsets::Cp866), "CP866 2");
  EXPECT_EQ(ChrsKludgeValue(charsets::Utf8), "UTF-8 4");
  EXPECT_EQ(ChrsKludgeValue(charsets::Koi8r), "KOI8-R 2");
}

TEST(Charsets, ConvertsBetweenEveryPair) {
  const std::pair<const TCharset*, std::string> forms[] = {
      {&charsets::Cp866, kOem}, {&charsets::Koi8r, kKoi}, {&charsets::Cp1251, kAnsi}, {&charsets::Utf8, kUtf8}};
  // Includes each charset converted to itself, and the ASCII around the word must pass every
  // conversion unchanged.
  for (const auto& [from, fromText] : forms)
    for (const auto& [to, toText] : forms)
      EXPECT_EQ(ConvertCharset("Hi " + fromText + "!", *from, *to), "Hi " + toText + "!")
          << from->Iconv << " -> " << to->Iconv;
}

// A character the target lacks is first transliterated, such as guillemets into << and >> or the
// euro sign into EUR. A character with no transliteration, and any broken or cut UTF-8 sequence,
// becomes one question mark.
TEST(Charsets, WhatTheTargetLacksIsTransliteratedOrQuestionMark) {
  struct Row {
    const char* label;
    std::string text;
    const TCharset* to;
    std::string expected;
  } rows[] = {
      {"guillemets into CP866", "\xC2\xAB" "a" "\xC2\xBB", &charsets::Cp866, "<<a>>"},
      {"Chinese into CP866", "\xE4\xB8\xAD", &charsets::Cp866, "?"},
      {"Euro sign into KOI8-R", "\xE2\x82\xAC", &charsets::Koi8r, "EUR"},
      {"broken UTF-8 byte", "a\xFF" "b", &charsets::Cp866, "a?b"},
      {"cut UTF-8 sequence at the end", "a\xD0", &charsets::Cp1251, "a?"},
  };
  for (const auto& r : rows) EXPECT_EQ(ConvertCharset(r.text, charsets::Utf8, *r.to), r.expected) << r.label;
}

TEST(Charsets, CP866AndKoi8GoThroughTheFixedTables) {
  // The pseudo-graphics pairs that iconv has no counterpart for.
  EXPECT_EQ(ConvertCharset("\xF2", charsets::Cp866, charsets::Koi8r), "\x99");
  EXPECT_EQ(ConvertCharset("\xBF", charsets::Koi8r, charsets::Cp866), "\xFC");
}

// CutToCharacters never keeps part of a multibyte character. Cutting the 12-byte UTF-8 greeting at
// 5 leaves 4 bytes, two whole two-byte letters, while a cut at 6 loses nothing. WholeCharacters
// drops the broken tail of text already cut by bytes, and single-byte pages are cut exactly at the
// limit.
TEST(Charsets, CutsOnCharacterBoundaries) {
  struct Row {
    const char* label;
    std::string text;
    std::size_t max;
    const TCharset* charset;
    std::string cut;
    std::string whole;  // WholeCharacters of the byte-cut text
  } rows[] = {
      {"UTF-8 inside a letter", kUtf8, 5, &charsets::Utf8, kUtf8.substr(0, 4), kUtf8.substr(0, 4)},
      {"UTF-8 on a boundary", kUtf8, 6, &charsets::Utf8, kUtf8.substr(0, 6), kUtf8.substr(0, 6)},
      {"single-byte page", kOem, 5, &charsets::Cp866, kOem.substr(0, 5), kOem.substr(0, 5)},
      {"short enough", "abc", 5, &charsets::Utf8, "abc", "abc"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(CutToCharacters(r.text, r.max, *r.charset), r.cut) << r.label;
    EXPECT_EQ(WholeCharacters(r.text.substr(0, r.max), *r.charset), r.whole) << r.label;
  }
}

TEST(Charsets, ClientCodePagesByName) {
  struct Row {
    const char* name;
    std::optional<TClientCodePage> page;
    const char* mime;
  } rows[] = {
      {"KOI8", TClientCodePage::Koi8, "koi8-r"}, {"ansi", TClientCodePage::Ansi, "windows-1251"},
      {"OEM", TClientCodePage::Oem, "ibm866"},   {"UTF-8", TClientCodePage::Utf8, "utf-8"},
      {"utf8", TClientCodePage::Utf8, "utf-8"},  {"latin", std::nullopt, ""},
  };
  for (const auto& r : rows) {
    // Names match case-blind, UTF-8 is accepted with or without its dash, and an unknown name
    // gives no page.
    EXPECT_EQ(ClientCodePageByName(r.name), r.page) << r.name;
    if (r.page) {
      EXPECT_EQ(ClientCharset(*r.page).Mime, r.mime) << r.name;
    }
  }
}

TEST(Charsets, Utf8ClientsConvertBothWaysWithSoftCrOnlyForCp866) {
  std::string text = kOem;
  ConvertToClient(TClientCodePage::Utf8, text);
  EXPECT_EQ(text, kUtf8);
  // "Н" is 0x8D in CP866: the Latin H in what goes into a message.
  std::string back = "\xD0\x9D";
  // The replacement happens when converting from the client, so that byte never reaches the
  // message text.
  ConvertFromClient(TClientCodePage::Utf8, back);
  EXPECT_EQ(back, "H");
}

}  // namespace
