/*
 * Tests TMessageRender, which turns a stored message into article header values and body lines for
 * a client session. Stored builds one message whose text fields are converted into a charset named
 * by a CHRS or CODEPAGE kludge, or by none. Each such message is rendered into every client code
 * page. The tests check the detected charset, body lines, MIME headers and encoded words, as well
 * as addresses, dates, headers kept from RFC kludges and the stripping of control bytes from
 * headers.
 */
#include "gateway/MessageRender.h"

#include <gtest/gtest.h>

namespace {

// "Привет" in UTF-8; each stored and client form comes from the charset unit.
const std::string kUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
const std::string kUtf8Name = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";  // Иван

struct TStoredForm {
  const char* label;
  // This kludge is appended after the MSGID kludge. Each kludge starts with the \x01 byte.
  const char* kludge;  // "" for none
  // The charset the text fields are converted into before storing, which SourceCharset must report
  // back. An IBMPC kludge is expected to read as CP866.
  const TCharset* charset;
};

// The last form has no kludge. The render is expected to report CP866, the same charset the target
// passes as its third field.
const TStoredForm kStored[] = {
    {"CHRS CP866", "\x01" "CHRS: CP866 2", &charsets::Cp866},
    {"CHRS IBMPC", "\x01" "CHRS: IBMPC 2", &charsets::Cp866},
    {"CHRS KOI8-R", "\x01" "CHRS: KOI8-R 2", &charsets::Koi8r},
    {"CHRS UTF-8", "\x01" "CHRS: UTF-8 4", &charsets::Utf8},
    {"CODEPAGE 1251", "\x01" "CODEPAGE: 1251", &charsets::Cp1251},
    {"none: FTNCharset", "", &charsets::Cp866},
};

// The four session code pages each stored form is rendered into. ClientCharset maps each page to a
// TCharset whose Mime label the headers must name.
const TClientCodePage kPages[] = {TClientCodePage::Koi8, TClientCodePage::Ansi, TClientCodePage::Oem,
                                  TClientCodePage::Utf8};

TStoredMessage Stored(const TStoredForm& form) {
  TStoredMessage m;
  m.From = ConvertCharset(kUtf8Name, charsets::Utf8, *form.charset);
  m.To = "All";
  m.Subject = ConvertCharset("Re: " + kUtf8, charsets::Utf8, *form.charset);
  // The MSGID origin 2:5020/1.3 is where the address host in the FromValue check, p3.f1.n5020.z2,
  // comes from.
  m.Kludges = "\x01MSGID: 2:5020/1.3 0000abcd" + std::string(form.kludge);
  // Lines are separated by a bare \r. The SEEN-BY and \x01PATH lines must leave the body and
  // appear only as X-FTN trailer headers.
  m.Text = ConvertCharset(kUtf8 + "\rline two\rSEEN-BY: 5020/1\r\x01PATH: 5020/1\r", charsets::Utf8, *form.charset);
  m.Written = {2026, 12, 4, 12, 3, 0, 0};
  return m;
}

TEST(MessageRender, StoredCharsetIntoEverySessionCharset) {
  for (const TStoredForm& form : kStored) {
    for (TClientCodePage page : kPages) {
      const TCharset& client = ClientCharset(page);
      const std::string label = std::string(form.label) + " -> " + std::string(client.Mime);
      const TStoredMessage stored = Stored(form);
      // The target gives the client page, the header encoding mode, CP866 as the charset expected
      // for the form without a kludge, and the domain appended to addresses.
      const TMessageRender render(stored, TRenderTarget{page, htcQuotedPrintable, charsets::Cp866, "fidonet.org"});
      EXPECT_EQ(render.SourceCharset(), *form.charset) << label;
      // Only the first text line, converted to the client charset, and "line two" remain. The
      // SEEN-BY and PATH lines are gone.
      EXPECT_EQ(render.BodyLines(),
                (std::vector<std::string>{ConvertCharset(kUtf8, charsets::Utf8, client), "line two"}))
          << label;
      // Every stored form and page yields the same three MIME headers, which differ only in the
      // client charset label.
      EXPECT_EQ(render.MimeHeaders(), "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=" +
                                          std::string(client.Mime) + "\r\nContent-Transfer-Encoding: 8bit\r\n")
          << label;
      // Encoded words name the charset their bytes are in.
      EXPECT_TRUE(render.SubjectValue().starts_with("Re: =?" + std::string(client.Mime) + "?B?")) << label;
      // The argument to FromValue is a fold separator. A value this short must come out the same
      // with or without it.
      EXPECT_EQ(render.FromValue(), render.FromValue(" ")) << label;  // short: nothing to fold
      EXPECT_TRUE(render.FromValue().starts_with("=?" + std::string(client.Mime) + "?B?")) << label;
      EXPECT_TRUE(render.FromValue().ends_with(" <Ivan@p3.f1.n5020.z2.fidonet.org>")) << label;
      EXPECT_EQ(render.TrailerHeaders(), "X-FTN-Seen-By: 5020/1\r\nX-FTN-Path: 5020/1\r\n") << label;
    }
  }
}

// Each row checks one source of the date. A TZUTC offset is used when readable, and the node's own
// zone when it is missing or unreadable. When Written is all zero, the FtscDate text is parsed, in
// either of the two header text layouts shown, with the TZUTC offset. When that text is unreadable
// too, the import time is used.
TEST(MessageRender, DatesFromTzutcTheHeaderOrTheImport) {
  struct Row {
    const char* label;
    std::string kludge;
    TDateTimeParts written;
    std::string ftscDate;
    const char* expected;  // nullptr: the node's zone, checked by prefix
    const char* prefix;
  } rows[] = {
      {"TZUTC east", "\x01TZUTC: 0300", {2026, 12, 4, 12, 3, 0, 0}, "", "Fri, 04 Dec 2026 12:03:00 +0300", ""},
      {"TZUTC west", "\x01TZUTC: -0500", {2026, 12, 4, 12, 3, 0, 0}, "", "Fri, 04 Dec 2026 12:03:00 -0500", ""},
      {"no TZUTC: the node's zone", "", {2026, 12, 4, 12, 3, 0, 0}, "", nullptr, "Fri, 04 Dec 2026 12:03:00 "},
      {"unreadable TZUTC: the node's zone", "\x01TZUTC: x", {2026, 12, 4, 12, 3, 0, 0}, "", nullptr,
       "Fri, 04 Dec 2026 12:03:00 "},
      {"written empty: the header's text", "\x01TZUTC: 0300", {0, 0, 0, 0, 0, 0, 0}, "01 Jan 24  12:00:00",
       "Mon, 01 Jan 2024 12:00:00 +0300", ""},
      {"SEAdog header text", "\x01TZUTC: 0100", {0, 0, 0, 0, 0, 0, 0}, "Mon  1 Jan 24 12:00",
       "Mon, 01 Jan 2024 12:00:00 +0100", ""},
      {"nothing readable: the import time", "\x01TZUTC: 0300", {0, 0, 0, 0, 0, 0, 0}, "garbage", nullptr,
       "Tue, 15 Dec 2026 08:00:00 "},
  };
  for (const auto& r : rows) {
    TStoredMessage m;
    m.Kludges = r.kludge;
    m.Written = r.written;
    m.FtscDate = r.ftscDate;
    // Arrived is the import time. Only the last row, where neither Written nor FtscDate gives a
    // date, expects it in the output.
    m.Arrived = {2026, 12, 15, 8, 0, 0, 0};
    const TMessageRender render(m, TRenderTarget{});
    if (r.expected) {
      EXPECT_EQ(render.DateValue(), r.expected) << r.label;
    } else {
      EXPECT_TRUE(render.DateValue().starts_with(r.prefix)) << r.label << ": " << render.DateValue();
      // "Ddd, DD Mon YYYY HH:MM:SS " is 26 characters long, so a sign at or after position 26
      // shows that the node's zone offset follows the time.
      EXPECT_NE(render.DateValue().find_first_of("+-", 26), std::string::npos) << r.label;
    }
  }
}

// RFC-prefixed kludges carry headers of the posted article. KeptHeaders strips the prefix and
// drops names in the given list. It also drops a name containing a space and an empty name. The
// CP866 value is re-encoded for a UTF-8 client.
TEST(MessageRender, KeptHeadersNeverRepeatWhatTheArticleWrites) {
  TStoredMessage m;
  m.Kludges =
      "\x01RFC-Subject: posted\x01RFC-X-Mailer: tin\x01RFC-Content-Type: text/plain; charset=utf-8"
      "\x01RFC-Organization: " + ConvertCharset(kUtf8, charsets::Utf8, charsets::Cp866) +
      "\x01RFC-Bad Name: x\x01RFC-: empty";
  const TMessageRender render(m, TRenderTarget{TClientCodePage::Utf8, htcQuotedPrintable, charsets::Cp866,
                                               "fidonet.org"});
  // Of six RFC kludges only two survive: Subject and Content-Type are listed, and the last two
  // names are invalid. Organization becomes a base64 encoded word labelled utf-8.
  EXPECT_EQ(render.KeptHeaders({"Subject:", "Content-Type:"}),
            "X-Mailer: tin\r\nOrganization: =?utf-8?B?0J/RgNC40LLQtdGC?=\r\n");
}

// Address prefers REPLYADDR. Otherwise it uses the From name, with its space turned into an
// underscore, at a host built from the MSGID origin. Without a MSGID the host comes from
// OrigAddress: 2:5020/7.0 gives zone 2, net 5020, node 7 and point 0, which becomes
// p0.f7.n5020.z2.
TEST(MessageRender, AddressFromReplyAddrOrTheTransliteratedName) {
  struct Row {
    const char* label;
    std::string kludges;
    std::string from;
    std::string origin;
    const char* expected;
  } rows[] = {
      {"REPLYADDR wins", "\x01REPLYADDR: john@example.com\x01MSGID: 2:5020/1 1", "John", "",
       "john@example.com"},
      {"Cyrillic name at the MSGID's host", "\x01MSGID: 2:5020/1.3 1",
       ConvertCharset("\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2",
                      charsets::Utf8, charsets::Cp866),
       "", "Ivan_Petrov@p3.f1.n5020.z2.fidonet.org"},
      {"no MSGID: the header's origin", "", "Sysop", "2:5020/7.0", "Sysop@p0.f7.n5020.z2.fidonet.org"},
  };
  for (const auto& r : rows) {
    TStoredMessage m;
    m.Kludges = r.kludges;
    m.From = r.from;
    m.OrigAddress = r.origin;
    EXPECT_EQ(TMessageRender(m, TRenderTarget{}).Address(), r.expected) << r.label;
  }
}

// CR, LF and \x01 each become a single space in header values.
TEST(MessageRender, ControlBytesNeverReachAHeader) {
  TStoredMessage m;
  m.Subject = "one\rtwo\nthree";
  m.To = "a\x01" "b";
  const TMessageRender render(m, TRenderTarget{});
  EXPECT_EQ(render.SubjectValue(), "one two three");
  EXPECT_EQ(render.ToValue(), "a b");
}

}  // namespace
