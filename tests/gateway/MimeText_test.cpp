/*
 * Tests ParseMimeText. It takes a posted article, the session's code page for unlabelled 8-bit
 * text and a target charset, and returns the body in the target charset with CR LF line ends, plus
 * the kept header lines with encoded words decoded. Articles are assembled with the Base64,
 * QuotedPrintable and QWord helpers. kForms gives five posted shapes of one text and kCharsets
 * four client labellings, and the first test crosses them. Further tests cover header decoding,
 * multipart parts, format=flowed, RawHeaderLines unfolding, degenerate inputs and bodies long
 * enough to be read in several steps.
 */
#include "gateway/MimeText.h"

#include <gtest/gtest.h>

#include "support/MimeEncoding.h"

namespace {

// "Привет, мир" in UTF-8; what each client charset makes of it comes from
// the charset unit, proved on its own.
const std::string kUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80";
// The CP866 form of kUtf8 that bodies and decoded headers are compared against.
const std::string kCp866 = "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0";

using mgtest::Base64;
using mgtest::QuotedPrintable;
using mgtest::QWord;

struct TClientCharset {
  const char* label;  // the MIME label, "" for unlabelled 8-bit
  // The text is converted into this charset before posting. For the unlabelled entry it must equal
  // the session page every ParseMimeText call passes, which is KOI8-R.
  const TCharset* charset;
};

// The unlabelled entry is KOI8-R because that is the session page passed to ParseMimeText
// throughout this file.
const TClientCharset kCharsets[] = {
    {"utf-8", &charsets::Utf8},
    {"koi8-r", &charsets::Koi8r},
    {"windows-1251", &charsets::Cp1251},
    {"", &charsets::Koi8r},  // unlabelled: the session's code page
};

// The charset parameter is omitted when the label is empty, and any extra parameters follow it.
std::string ContentType(const TClientCharset& c, std::string_view extra = "") {
  std::string type = "Content-Type: text/plain";
  if (*c.label) type += "; charset=" + std::string(c.label);
  return type + std::string(extra) + "\r\n";
}

// One posted form of the text for a client charset: the article and what
// its body must come to.
struct TForm {
  const char* label;
  // Builds the whole article: headers, empty line and encoded body.
  std::string (*build)(const TClientCharset& c, const std::string& text);
};

const TForm kForms[] = {
    {"8bit",
     [](const TClientCharset& c, const std::string& text) {
       return "Subject: s\r\nMIME-Version: 1.0\r\n" + ContentType(c) +
              "Content-Transfer-Encoding: 8bit\r\n\r\n" + text + "\r\n";
     }},
    {"quoted-printable",
     [](const TClientCharset& c, const std::string& text) {
       return "Subject: s\r\nMIME-Version: 1.0\r\n" + ContentType(c) +
              "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + QuotedPrintable(text) + "\r\n";
     }},
    {"base64",
     [](const TClientCharset& c, const std::string& text) {
       // The base64 covers the text together with its CR LF, so the decoded body already ends its
       // line. The CR LF after it only ends the encoded block.
       return "Subject: s\r\nMIME-Version: 1.0\r\n" + ContentType(c) +
              "Content-Transfer-Encoding: base64\r\n\r\n" + Base64(text + "\r\n") + "\r\n";
     }},
    {"format=flowed with DelSp",
     [](const TClientCharset& c, const std::string& text) {
       // Cut after the comma, the blank kept by DelSp=no, dropped by DelSp=yes.
       const std::size_t comma = text.find(',') + 1;
       // The text has one space after the comma, which substr(comma + 1) skips. Of the two spaces
       // before the break, DelSp=yes deletes one as the soft-break marker, and the other restores
       // the skipped space. For example, "X, Y" is posted as "X,  " then "Y" and rejoins as "X,
       // Y".
       return "Subject: s\r\nMIME-Version: 1.0\r\n" + ContentType(c, "; format=flowed; delsp=yes") +
              "Content-Transfer-Encoding: 8bit\r\n\r\n" + text.substr(0, comma) + "  \r\n" +
              text.substr(comma + 1) + "\r\n";
     }},
    {"multipart/alternative",
     [](const TClientCharset& c, const std::string& text) {
       // The expected body holds only the text, so the text/html alternative must be dropped.
       return "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
              "--b1\r\n" + ContentType(c) + "Content-Transfer-Encoding: 8bit\r\n\r\n" + text +
              "\r\n--b1\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--b1--\r\n";
     }},
};

// Four charsets times five forms give 20 articles, and each must yield the same CP866 body.
TEST(MimeText, BodyMatrixIntoCp866) {
  for (const TClientCharset& c : kCharsets) {
    const std::string text = ConvertCharset(kUtf8, charsets::Utf8, *c.charset);
    for (const TForm& form : kForms) {
      const std::string label = std::string(*c.label ? c.label : "unlabelled") + " / " + form.label;
      const TMimeText parsed = ParseMimeText(form.build(c, text), charsets::Koi8r, charsets::Cp866);
      EXPECT_EQ(parsed.Body, kCp866 + "\r\n") << label;
    }
  }
}

TEST(MimeText, BodyIntoUtf8) {
  for (const TClientCharset& c : kCharsets) {
    const std::string text = ConvertCharset(kUtf8, charsets::Utf8, *c.charset);
    // kForms[2] is the base64 form. Its decoded text must be converted into UTF-8 this time.
    const TMimeText parsed = ParseMimeText(kForms[2].build(c, text), charsets::Koi8r, charsets::Utf8);
    EXPECT_EQ(parsed.Body, kUtf8 + "\r\n") << c.label;
  }
}

// In these rows Subject, From, X-Comment-To and Organization are decoded into CP866, while
// X-Mailer keeps its encoded word. A decoded From name is put in quotes before the angle address,
// and adjacent words across a fold join with no blank.
TEST(MimeText, EncodedWordsDecodedInTheirHeaders) {
  const std::string koiWord = "=?KOI8-R?B?" + Base64(ConvertCharset(kUtf8, charsets::Utf8, charsets::Koi8r)) + "?=";
  const std::string utfWord = "=?utf-8?Q?" + QWord(kUtf8) + "?=";
  struct Row {
    const char* label;
    std::string header;
    std::string expected;  // in CP866
  } rows[] = {
      {"Subject in KOI8-R base64", "Subject: Re: " + koiWord, "Subject: Re: " + kCp866},
      {"Subject folded in two words", "Subject: " + utfWord + "\r\n " + utfWord, "Subject: " + kCp866 + kCp866},
      {"From with an encoded name", "From: " + utfWord + " <ivan@example.com>",
       "From: \"" + kCp866 + "\" <ivan@example.com>"},
      {"From with the word in quotes", "From: \"" + utfWord + "\" <ivan@example.com>",
       "From: \"" + kCp866 + "\" <ivan@example.com>"},
      {"base64 words with padding, folded", "Subject: =?utf-8?B?" + Base64(kUtf8.substr(0, 4)) + "?=\r\n =?utf-8?B?" +
       Base64(kUtf8.substr(4)) + "?=", "Subject: " + kCp866},
      {"encoded name with a comma, unquoted", "From: =?utf-8?Q?" + QWord(kUtf8) + "?= <a@b.c>",
       "From: \"" + kCp866 + "\" <a@b.c>"},
      {"X-Comment-To", "X-Comment-To: " + koiWord, "X-Comment-To: " + kCp866},
      {"Organization", "Organization: " + koiWord, "Organization: " + kCp866},
      {"unlabelled 8-bit Subject: the session's page", "Subject: " +
       ConvertCharset(kUtf8, charsets::Utf8, charsets::Koi8r), "Subject: " + kCp866},
      {"other headers keep their words", "X-Mailer: " + utfWord, "X-Mailer: " + utfWord},
  };
  for (const auto& r : rows) {
    // The empty line and "body" end the header block. ASSERT_EQ ends the whole test at the first
    // row that does not yield exactly one header.
    const TMimeText parsed = ParseMimeText(r.header + "\r\n\r\nbody\r\n", charsets::Koi8r, charsets::Cp866);
    ASSERT_EQ(parsed.Headers.size(), 1u) << r.label;
    EXPECT_EQ(parsed.Headers[0], r.expected) << r.label;
  }
}

// MIME-Version, Content-Type and Content-Transfer-Encoding are left out of Headers, while Subject
// and X-Mailer stay in their order.
TEST(MimeText, MimeHeadersOfThePostedBytesAreLeftOut) {
  const TMimeText parsed = ParseMimeText(
      "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Transfer-Encoding: 8bit\r\nX-Mailer: tin\r\n\r\nbody\r\n",
      charsets::Koi8r, charsets::Cp866);
  EXPECT_EQ(parsed.Headers, (std::vector<std::string>{"Subject: s", "X-Mailer: tin"}));
}

// Only the first text/plain part becomes body. The second is marked as an attachment and is only
// named. The PDF's 3000 decoded bytes show as 3 KB, and the 13-byte text part as 1 KB, so the size
// is taken after base64 decoding and a small part is not shown as 0 KB.
TEST(MimeText, MixedKeepsTheFirstTextAndNamesEveryOtherPart) {
  const std::string pdf(3000, 'x');
  const std::string article =
      "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"mm\"\r\n\r\n"
      "--mm\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + kUtf8 + "\r\n"
      "--mm\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
      "Content-Disposition: attachment; filename=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      Base64(pdf) + "\r\n"
      "--mm\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n\r\n"
      "second text\r\n"
      "--mm--\r\n";
  const TMimeText parsed = ParseMimeText(article, charsets::Koi8r, charsets::Cp866);
  EXPECT_EQ(parsed.Body, kCp866 + "\r\n[attachment report.pdf, 3 KB, not carried]\r\n"
                                  "[attachment notes.txt, 1 KB, not carried]\r\n");
}

TEST(MimeText, FlowedQuotesAndSignatureStayApart) {
  const std::string article =
      "Content-Type: text/plain; charset=us-ascii; format=flowed\r\n\r\n"
      "> quoted \r\n> on.\r\nmine \r\n more\r\n-- \r\nsig\r\n";
  // The two quoted lines join with their continuation's "> " prefix removed. In " more" the
  // leading blank is a stuffed space and is dropped. "-- " is a signature separator, so it is not
  // joined to "sig" despite its trailing blank.
  const TMimeText parsed = ParseMimeText(article, charsets::Koi8r, charsets::Cp866);
  // Without DelSp the blank before the break stays; a stuffed blank goes.
  EXPECT_EQ(parsed.Body, "> quoted on.\r\nmine more\r\n-- \r\nsig\r\n");
}

TEST(MimeText, RawHeaderLinesUnfoldedUpToTheEmptyLine) {
  // The fold keeps its tab, so "B: 2" and "\t3" become "B: 2\t3". A line without a colon is still
  // returned, and nothing after the empty line is a header.
  EXPECT_EQ(RawHeaderLines("A: 1\r\nB: 2\r\n\t3\r\nno colon\r\n\r\nbody: x\r\n"),
            (std::vector<std::string>{"A: 1", "B: 2\t3", "no colon"}));
}

}  // namespace

namespace {

// Empty input, a lone empty line and headers without a body each give an empty body. Bare LF line
// ends become CR LF.
TEST(MimeText, OddTextsStillGiveAMessage) {
  struct Row {
    const char* label;
    std::string text;
    std::string body;
  } rows[] = {
      {"nothing at all", "", ""},
      {"only the empty line", "\r\n", ""},
      {"headers, no body", "Subject: x\r\n", ""},
      {"bare LF line ends", "Subject: x\n\nline\n", "line\r\n"},
  };
  for (const auto& r : rows) {
    const TMimeText parsed = ParseMimeText(r.text, charsets::Koi8r, charsets::Cp866);
    EXPECT_EQ(parsed.Body, r.body) << r.label;
  }
}

}  // namespace

namespace {

// Bodies bigger than one read step: lines, characters and CR LF pairs that
// straddle a step come out as from a single read.
TEST(MimeText, BigBodiesReadInStepsComeOutWhole) {
  // Each loop adds 12000 copies of the 22-byte line, about 264000 bytes, which is far more than
  // one read step.
  std::string crlf, lf, cr, oneLine, flowed, wantLines, wantLine, wantFlowed;
  for (int i = 0; i < 12000; ++i) {
    crlf += kUtf8 + "\r\n";
    lf += kUtf8 + "\n";
    // Bare CR line ends must come out as CR LF too.
    cr += kUtf8 + "\r";
    oneLine += kUtf8;
    flowed += "abc \r\n";
    wantLines += kCp866 + "\r\n";
    wantLine += kCp866;
    wantFlowed += "abc ";
  }
  // The last line has no trailing blank, so the paragraph ends there. The 12000 "abc " lines join
  // into one line ending in "end".
  flowed += "end\r\n";
  wantFlowed += "end\r\n";
  const std::string head = "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8";
  struct Row {
    const char* label;
    std::string article;
    std::string body;
  } rows[] = {
      {"CR LF", head + "\r\n\r\n" + crlf, wantLines},
      {"bare LF", head + "\r\n\r\n" + lf, wantLines},
      {"bare CR", head + "\r\n\r\n" + cr, wantLines},
      {"one line without an end", head + "\r\n\r\n" + oneLine, wantLine + "\r\n"},
      {"base64", head + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(crlf), wantLines},
      {"quoted-printable", head + "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + QuotedPrintable(crlf),
       wantLines},
      {"flowed paragraph", head + "; format=flowed\r\n\r\n" + flowed, wantFlowed},
  };
  for (const auto& r : rows) {
    const TMimeText parsed = ParseMimeText(r.article, charsets::Koi8r, charsets::Cp866);
    // The sizes are compared first and the bodies only as a bool, so a failure reports the lengths
    // instead of printing two very long strings.
    EXPECT_EQ(parsed.Body.size(), r.body.size()) << r.label;
    EXPECT_TRUE(parsed.Body == r.body) << r.label;
  }
}

}  // namespace
