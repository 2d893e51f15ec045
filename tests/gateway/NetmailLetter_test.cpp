/*
 * Checks how a stored netmail becomes an Internet letter and a stable id. Sample gives each test a
 * fresh copy of one netmail to alter. DestinationZone and KludgeNumber read their values from
 * kludge text. RenderNetmailLetter must keep stored fields from adding header lines. NetmailUidl
 * must be 40 characters long and change with each identifying field but not with the attributes.
 */
#include "gateway/NetmailLetter.h"

#include <gtest/gtest.h>

#include "gateway/NetmailUidl.h"

namespace {

// From 2:5020/1 to 2:5020/9999 with one MSGID kludge; each caller gets a new copy, so one row's
// edit never reaches the next.
TNetmail Sample() {
  TNetmail m;
  m.From = "Vasya";
  m.To = "Ivan";
  m.Subj = "Hello";
  m.FtscDate = "15 Mar 24  13:45:30";
  m.OrigZone = 2, m.OrigNet = 5020, m.OrigNode = 1;
  m.DestZone = 2, m.DestNet = 5020, m.DestNode = 9999;
  m.Kludges = "\x01MSGID: 2:5020/1 12345678";
  m.Text = "Hi\r";
  return m;
}

TEST(NetmailLetter, DestinationZone) {
  struct Row {
    const char* label;
    std::string kludges;
    int destZone;
    int want;
  } rows[] = {
      {"INTL wins over the header", "\x01INTL 1:5020/9999 2:5020/1", 2, 1},
      {"header zone without INTL", "\x01MSGID: 2:5020/1 1", 3, 3},
      {"neither: the node's zone", "", 0, 2},
      {"INTL without a zone", "\x01INTL 5020/9999 2:5020/1", 4, 4},
  };
  // The last argument is the zone to fall back on: the third row has no kludges and a header zone
  // of 0, so it gets 2, while an INTL without a zone gives way to the header zone, 4.
  for (const auto& r : rows) EXPECT_EQ(DestinationZone(r.kludges, r.destZone, 2), r.want) << r.label;
  // The literal is split after the \x01 escape, since a following F is a hex digit and would be
  // swallowed into it.
  EXPECT_EQ(KludgeNumber("\x01TOPT 12\r\x01" "FMPT 3", "TOPT"), 12);
  // A value that is not a number reads as 0, the same as a missing kludge.
  EXPECT_EQ(KludgeNumber("\x01TOPT x", "TOPT"), 0);
  EXPECT_EQ(KludgeNumber("", "FMPT"), 0);
}

// Stored header fields come from whoever wrote the netmail: their line
// breaks never start header lines of their own.
TEST(NetmailLetter, HeaderFieldsCannotAddLines) {
  TNetmail m = Sample();
  m.From = "Evil\r\nBcc: all@example.com";
  m.To = "Ivan\rX-Spam: no";
  m.Subj = "Hi\n\nbody";
  m.FtscDate = "15 Mar 24\r\n";
  // Kept Internet headers add lines, but never a second Subject.
  m.Kludges += "\r\x01RFC-Subject: other\r\x01RFC-X-Mailer: mutt";
  TLetterStyle style;
  style.FTNDomain = "fidonet.org";
  style.Headers = htcPlain;
  const std::string letter = RenderNetmailLetter(m, style);
  // Each line break becomes a blank (CR LF gives two), and in the address's local part every
  // character that is not a letter or digit becomes an underscore; only the text before Message-ID
  // is compared.
  EXPECT_EQ(letter.substr(0, letter.find("Message-ID:")),
            "From: \"Evil  Bcc: all@example.com\" <Evil__Bcc__all_example_com@p0.f1.n5020.z2.fidonet.org>\r\n"
            "To: \"Ivan X-Spam: no\" <Ivan_X_Spam__no@p0.f9999.n5020.z2.fidonet.org>\r\n"
            "Subject: Hi  body\r\n");
  // Every line of the head is one field, the date one of RFC 5322 even when
  // the stored one cannot be read.
  const std::string head = letter.substr(0, letter.find("\r\n\r\n") + 2);
  for (std::size_t pos = 0; pos < head.size();) {
    const std::size_t end = head.find("\r\n", pos);
    const std::string line = head.substr(pos, end - pos);
    const std::size_t colon = line.find(':');
    ASSERT_NE(colon, std::string::npos) << line;
    // A blank, tab or \x01 byte in the name part would mean a folded line or a raw kludge got
    // through.
    EXPECT_EQ(line.substr(0, colon).find_first_of(" \t\x01"), std::string::npos) << line;
    pos = end + 2;
  }
  EXPECT_EQ(letter.find("Date: 15 Mar 24"), std::string::npos);
  EXPECT_NE(letter.find("\r\nDate: Thu, 01 Jan 1970 00:00:00 "), std::string::npos) << letter;
  EXPECT_NE(letter.find("\r\nX-Mailer: mutt\r\n"), std::string::npos);
  EXPECT_EQ(letter.find("Subject: other"), std::string::npos);
}

// The id follows what identifies the letter and ignores what tossers and
// readers change on it.
TEST(NetmailUidl, ChangesWithTheLetterOnly) {
  const std::string base = NetmailUidl(Sample());
  EXPECT_EQ(base.size(), 40u);
  EXPECT_EQ(NetmailUidl(Sample()), base);
  struct Row {
    const char* label;
    void (*edit)(TNetmail&);
    bool changes;
  } rows[] = {
      {"attributes", [](TNetmail& m) { m.Attr = 0x0104; }, false},
      {"from", [](TNetmail& m) { m.From = "Petya"; }, true},
      {"to", [](TNetmail& m) { m.To = "Petr"; }, true},
      {"subject", [](TNetmail& m) { m.Subj = "Hello!"; }, true},
      {"date", [](TNetmail& m) { m.FtscDate = "16 Mar 24  13:45:30"; }, true},
      {"origin node", [](TNetmail& m) { m.OrigNode = 2; }, true},
      {"destination point", [](TNetmail& m) { m.DestPoint = 1; }, true},
      {"kludges", [](TNetmail& m) { m.Kludges += "\r\x01TOPT 1"; }, true},
      {"text", [](TNetmail& m) { m.Text = "Hi!\r"; }, true},
      {"a byte moved between subject and date",
       [](TNetmail& m) {
         // Joined, the two fields read the same as before, so the id must keep fields apart rather
         // than hash their concatenation.
         m.Subj = "Hell";
         m.FtscDate = "o15 Mar 24  13:45:30";
       },
       true},
  };
  for (const auto& r : rows) {
    TNetmail m = Sample();
    r.edit(m);
    EXPECT_EQ(NetmailUidl(m) != base, r.changes) << r.label;
  }
}

}  // namespace
