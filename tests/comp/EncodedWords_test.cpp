/*
 * Checks how header text and display names become RFC 2047 encoded words. Plain ASCII stays as it
 * is, a run of 8-bit words becomes one word labelled with the charset's MIME name, mostly-ASCII
 * runs use Q and the others B, and long runs fold into several words. A small Base64 decoder in
 * this file reads the folded words back so their bytes can be checked.
 */
#include "comp/EncodedWords.h"

#include <gtest/gtest.h>

namespace {

const std::string kUtf8Hello = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет
const std::string kKoiHello = "\xF0\xD2\xC9\xD7\xC5\xD4";

TEST(EncodedWords, HeaderText) {
  struct Row {
    const char* label;
    std::string text;
    const TCharset* charset;
    THeadersTypeCode type;
    std::string expected;
  } rows[] = {
      {"plain ASCII unchanged", "Re: hello world", &charsets::Utf8, htcQuotedPrintable, "Re: hello world"},
      {"htcPlain leaves 8-bit", "Re: " + kKoiHello, &charsets::Koi8r, htcPlain, "Re: " + kKoiHello},
      {"only the 8-bit word is encoded, label of its bytes", "Re: " + kKoiHello, &charsets::Koi8r,
       htcQuotedPrintable, "Re: =?koi8-r?B?8NLJ18XU?="},
      {"blanks inside a run are encoded with it", kKoiHello + " " + kKoiHello, &charsets::Koi8r,
       htcQuotedPrintable, "=?koi8-r?B?8NLJ18XUIPDSydfF1A==?="},
      {"specials are encoded", kKoiHello + "?=_", &charsets::Cp1251, htcQuotedPrintable,
       "=?windows-1251?B?8NLJ18XUPz1f?="},
      {"ASCII that looks like an encoded word", "=?x?Q?y?=", &charsets::Utf8, htcQuotedPrintable,
       "=?utf-8?B?PT94P1E/eT89?="},
      {"mostly ASCII: Q, blanks as underscores", "Hello world " + kKoiHello.substr(0, 1) + "x y",
       &charsets::Koi8r, htcQuotedPrintable, "Hello world =?koi8-r?Q?=F0x?= y"},
      {"Q word before a plain one", kKoiHello.substr(0, 1) + "abcdef cd", &charsets::Koi8r, htcQuotedPrintable,
       "=?koi8-r?Q?=F0abcdef?= cd"},
  };
  // htcPlain leaves the text untouched. With htcQuotedPrintable, the blank between two 8-bit words
  // goes into the same word, and ASCII that could pass for an encoded word is encoded itself.
  for (const auto& r : rows) EXPECT_EQ(EncodeHeaderText(r.text, *r.charset, r.type), r.expected) << r.label;
}

// Takes six bits per character and emits a byte whenever eight are gathered, stopping at the first
// pad. For example, YQ gives 12 bits, one byte 0x61 and 4 bits left over. The input is assumed to
// hold only alphabet characters.
std::string FromBase64(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    bits = bits << 6 | static_cast<std::uint32_t>(kAlphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xFF);
    }
  }
  return out;
}

// Eight 12-byte greetings form a run too long for one word, so the output is split by CR LF plus a
// blank. Each piece must be a complete UTF-8 B word of at most 75 characters with no blank inside.
TEST(EncodedWords, LongRunsFoldBetweenWholeCharacters) {
  std::string text;
  for (int i = 0; i < 8; ++i) text += kUtf8Hello + " ";
  text.pop_back();
  const std::string encoded = EncodeHeaderText(text, charsets::Utf8, htcQuotedPrintable);
  std::string decoded;
  std::size_t start = 0;
  int words = 0;
  while (start < encoded.size()) {
    std::size_t end = encoded.find("\r\n ", start);
    if (end == std::string::npos) end = encoded.size();
    const std::string word = encoded.substr(start, end - start);
    ++words;
    EXPECT_LE(word.size(), 75u) << word;
    ASSERT_TRUE(word.starts_with("=?utf-8?B?") && word.ends_with("?=")) << word;
    EXPECT_EQ(word.find(' '), std::string::npos) << word;
    // Offset 10 skips the =?utf-8?B? prefix, and the length drops that prefix and the closing ?=
    // as well.
    const std::string bytes = FromBase64(word.substr(10, word.size() - 12));
    // Each word holds whole characters: it never starts inside one.
    EXPECT_NE(static_cast<unsigned char>(bytes[0]) & 0xC0, 0x80) << word;
    decoded += bytes;
    // Skips the three-character fold so that the next word starts at its =?.
    start = end == encoded.size() ? end : end + 3;
  }
  EXPECT_GT(words, 1);
  EXPECT_EQ(decoded, text);
  // With a blank passed as the fold separator, the folded text contains no CR and stays on one
  // line.
  const std::string overview = EncodeHeaderText(text, charsets::Utf8, htcQuotedPrintable, " ");
  EXPECT_EQ(overview.find('\r'), std::string::npos);
}

TEST(EncodedWords, DisplayNames) {
  // Names are put in quotes with inner quotes escaped. A name with 8-bit text becomes a bare
  // encoded word instead, while htcPlain quotes the 8-bit text as it stands.
  EXPECT_EQ(EncodeDisplayName("Ivan Petrov", charsets::Utf8, htcQuotedPrintable), "\"Ivan Petrov\"");
  EXPECT_EQ(EncodeDisplayName("A \"B\" C", charsets::Utf8, htcQuotedPrintable), "\"A \\\"B\\\" C\"");
  // Never an encoded word inside quotes.
  EXPECT_EQ(EncodeDisplayName(kKoiHello + " I.", charsets::Koi8r, htcQuotedPrintable),
            "=?koi8-r?B?8NLJ18XUIEku?=");
  EXPECT_EQ(EncodeDisplayName(kKoiHello, charsets::Koi8r, htcPlain), "\"" + kKoiHello + "\"");
}

}  // namespace
