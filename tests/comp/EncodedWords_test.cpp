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
       htcQuotedPrintable, "Re: =?koi8-r?Q?=F0=D2=C9=D7=C5=D4?="},
      {"blanks inside a run become underscores", kKoiHello + " " + kKoiHello, &charsets::Koi8r,
       htcQuotedPrintable, "=?koi8-r?Q?=F0=D2=C9=D7=C5=D4_=F0=D2=C9=D7=C5=D4?="},
      {"specials are encoded", kKoiHello + "?=_", &charsets::Cp1251, htcQuotedPrintable,
       "=?windows-1251?Q?=F0=D2=C9=D7=C5=D4=3F=3D=5F?="},
      {"ASCII that looks like an encoded word", "=?x?Q?y?=", &charsets::Utf8, htcQuotedPrintable,
       "=?utf-8?Q?=3D=3Fx=3FQ=3Fy=3F=3D?="},
  };
  for (const auto& r : rows) EXPECT_EQ(EncodeHeaderText(r.text, *r.charset, r.type), r.expected) << r.label;
}

TEST(EncodedWords, LongRunsFoldBetweenWholeCharacters) {
  std::string text;
  for (int i = 0; i < 8; ++i) text += kUtf8Hello + " ";
  const std::string encoded = EncodeHeaderText(text, charsets::Utf8, htcQuotedPrintable);
  std::size_t start = 0;
  int words = 0;
  while (start < encoded.size()) {
    std::size_t end = encoded.find("\r\n ", start);
    if (end == std::string::npos) end = encoded.size();
    std::string word = encoded.substr(start, end - start);
    if (word.ends_with(" ")) word.pop_back();  // the trailing blank of the text
    ++words;
    EXPECT_LE(word.size(), 75u) << word;
    EXPECT_TRUE(word.starts_with("=?utf-8?Q?") && word.ends_with("?=")) << word;
    EXPECT_EQ(word.find(' '), std::string::npos) << word;
    // A word never ends inside a character: its last escape is no lead byte.
    EXPECT_FALSE(word.size() > 5 && word[word.size() - 5] == '=' && word[word.size() - 4] == 'D') << word;
    start = end == encoded.size() ? end : end + 3;
  }
  EXPECT_GT(words, 1);
  const std::string overview = EncodeHeaderText(text, charsets::Utf8, htcQuotedPrintable, " ");
  EXPECT_EQ(overview.find('\r'), std::string::npos);
}

TEST(EncodedWords, DisplayNames) {
  EXPECT_EQ(EncodeDisplayName("Ivan Petrov", charsets::Utf8, htcQuotedPrintable), "\"Ivan Petrov\"");
  EXPECT_EQ(EncodeDisplayName("A \"B\" C", charsets::Utf8, htcQuotedPrintable), "\"A \\\"B\\\" C\"");
  // Never an encoded word inside quotes.
  EXPECT_EQ(EncodeDisplayName(kKoiHello + " I.", charsets::Koi8r, htcQuotedPrintable),
            "=?koi8-r?Q?=F0=D2=C9=D7=C5=D4_I=2E?=");
  EXPECT_EQ(EncodeDisplayName(kKoiHello, charsets::Koi8r, htcPlain), "\"" + kKoiHello + "\"");
}

}  // namespace
