/*
 * Checks TNewsPost, which turns one posted article into an echomail message for one group. Post
 * fixes the serial source and the clock so MSGID and date are predictable. Build returns the
 * message, or null when the head is refused. The tests cover kludges and their packed order, tear
 * line and origin, what anonymous and logged-in posters may claim, charset conversion and the
 * defusing of quoted control lines. They also cover the addressee lookup set through
 * SetFindAuthor, and check that a refused head draws no serial.
 */
#include "gateway/NewsPost.h"

#include <gtest/gtest.h>

#include "mgVersion.h"
#include "support/MimeEncoding.h"

namespace {

// Its hex form is the second word of every MSGID checked below.
constexpr std::uint32_t kSerial = 0x6571c0de;

// Only the node address is set; the first test pins what the other defaults give.
TFtnSettings Settings() {
  TFtnSettings s;
  s.FTNAddress = TCommonAddress("2:5020/9999");
  return s;
}

// Not logged in, so the node's own address signs whatever the headers claim.
TNewsPoster Anonymous() {
  TNewsPoster p;
  p.User.Address = TCommonAddress("2:5020/9999");
  return p;
}

TNewsPoster LoggedIn(std::string address, TClientCodePage codePage) {
  TNewsPoster p;
  p.User.Address = TCommonAddress(address);
  p.User.SetName("Ivan Petrov");
  p.LoggedIn = true;
  p.CodePage = codePage;
  return p;
}

// The serial source and the clock are fixed, so MSGID and date are the same on every run; the
// message date comes from this clock, not from the article's Date header, hence 04:05:06 rather
// than 04:00:00 below.
TNewsPost Post(TFtnSettings settings, TNewsPoster poster) {
  TNewsPost post(std::move(settings), std::move(poster));
  post.SetSerialSource([] { return kSerial; });
  post.SetClock([] { return EncodeDateTime({2026, 12, 15, 4, 5, 6, 0}); });
  return post;
}

// A missing kludge shows as "<absent>" so it cannot be mistaken for an empty value.
std::string Value(const TFTNMsg& m, std::string_view name) {
  const TKludge* k = m.Kludges.FindByName(name);
  return k ? k->GetValue() : std::string("<absent>");
}

// Two groups are named, but Build is told one and writes only that AREA.
const std::string kArticle =
    "From: \"Ivan Petrov\" <ivan@example.com>\r\n"
    "Newsgroups: su.test,su.general\r\n"
    "Subject: Hello\r\n"
    "Date: Tue, 15 Dec 2026 04:00:00\r\n"
    "Lines: 2\r\n"
    "\r\n"
    "First line\r\n"
    "Second line\r\n";

TEST(NewsPost, BuildsTheEchomailMessageOfOneGroup) {
  auto m = Post(Settings(), Anonymous()).Build("su.test", kArticle);
  ASSERT_TRUE(m);
  EXPECT_EQ(Value(*m, "AREA:"), "SU.TEST");
  EXPECT_EQ(Value(*m, "MSGID:"), "2:5020/9999 6571c0de");
  EXPECT_EQ(Value(*m, "PID:"), "Marlgate " MG_VERSION "Free");
  EXPECT_EQ(m->GetFromName(), "Ivan Petrov");
  // No To or X-Comment-To header, so the addressee is All.
  EXPECT_EQ(m->GetToName(), "All");
  EXPECT_EQ(m->GetSubject(), "Hello");
  EXPECT_EQ(m->Header.DateTime, "15 Dec 26  04:05:06");
  EXPECT_EQ(m->Header.Attr, 0);
  EXPECT_EQ(m->OrigAddr.GetAs4dString(), "2:5020/9999");
  EXPECT_EQ(m->DestAddr.GetAs4dString(), "2:5020/9999");
  EXPECT_EQ(m->Body, (TFTNMsgBody{"First line", "Second line"}));
  EXPECT_EQ(m->TearLine, "Marlgate NNTP Server/FTN Gate v." MG_VERSION);
  EXPECT_EQ(m->OriginText, "Default Marlgate Origin");
  // An anonymous Internet sender: replies go to this node with UUCP as the gate.
  EXPECT_EQ(Value(*m, "REPLYTO:"), "2:5020/9999 UUCP");

  // What the tosser sees: AREA first, kludges in order of first mention.
  const std::string packed = m->PackedBytes();
  // Whatever comes before the message text is cut off at AREA.
  const std::string text = packed.substr(packed.find("AREA:"));
  EXPECT_TRUE(text.starts_with("AREA:SU.TEST\r\x01MSGID: 2:5020/9999 6571c0de\r\x01PID: Marlgate "))
      << text;
  // Body lines end in a bare CR, followed by the tear line after three hyphens and the Origin line
  // with the signing address in parentheses.
  EXPECT_NE(text.find("\rFirst line\rSecond line\r--- Marlgate NNTP Server/FTN Gate v." MG_VERSION
                      "\r * Origin: Default Marlgate Origin (2:5020/9999)\r"),
            std::string::npos)
      << text;
}

TEST(NewsPost, ServerTearLineOriginAndGate) {
  TFtnSettings s = Settings();
  s.TearLine = "Our gate";
  s.Origin = "Our node";
  // A default Internet gate replaces the node's own address in REPLYTO.
  s.DefaultInternetGate = "2:5020/1";
  auto m = Post(s, Anonymous()).Build("su.test", kArticle);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->TearLine, "Our gate");
  EXPECT_EQ(m->OriginText, "Our node");
  EXPECT_EQ(Value(*m, "REPLYTO:"), "2:5020/1 UUCP");

  // An X-FTN-Origin header in the article overrides the server's Origin text.
  auto fromHeader = Post(s, Anonymous()).Build("su.test", "X-FTN-Origin: Poster's own\r\n\r\ntext\r\n");
  ASSERT_TRUE(fromHeader);
  EXPECT_EQ(fromHeader->OriginText, "Poster's own");
}

// An anonymous poster cannot make the echomail come from another node: the
// packet header, the MSGID and the Origin line name this node; the claimed
// address is kept only as where replies may go.
TEST(NewsPost, AnonymousClaimOfAnFtnAddressIsOnlyAReplyAddress) {
  // One claim in plain FTN form, one in the gateway's Internet form; each must come back verbatim
  // as REPLYADDR.
  const std::pair<const char*, const char*> claims[] = {
      {"From: Mallory <2:5020/1>", "2:5020/1"},
      {"From: Mallory <Mallory@f1.n5020.z2.fidonet.org>", "Mallory@f1.n5020.z2.fidonet.org"},
  };
  for (const auto& [from, replyAddr] : claims) {
    auto m = Post(Settings(), Anonymous()).Build("su.test", std::string(from) + "\r\n\r\ntext\r\n");
    ASSERT_TRUE(m) << from;
    EXPECT_EQ(m->OrigAddr.GetAs4dString(), "2:5020/9999") << from;
    EXPECT_EQ(Value(*m, "MSGID:"), "2:5020/9999 6571c0de") << from;
    EXPECT_EQ(Value(*m, "REPLYADDR:"), replyAddr) << from;
    EXPECT_NE(m->PackedBytes().find(" * Origin: Default Marlgate Origin (2:5020/9999)\r"),
              std::string::npos) << from;
    // The claimed node appears nowhere in the packed message.
    EXPECT_EQ(m->PackedBytes().find("(2:5020/1)"), std::string::npos) << from;
  }
}

TEST(NewsPost, LoggedInUserSignsWithItsAddressAndNoPointKludges) {
  auto m = Post(Settings(), LoggedIn("2:5020/9999.5", TClientCodePage::Koi8))
               .Build("su.test", kArticle);
  ASSERT_TRUE(m);
  EXPECT_EQ(Value(*m, "MSGID:"), "2:5020/9999.5 6571c0de");
  EXPECT_EQ(m->OrigAddr.GetAs4dString(), "2:5020/9999.5");
  // A logged-in user without reply settings gets neither reply kludge.
  EXPECT_EQ(Value(*m, "REPLYTO:"), "<absent>");
  EXPECT_EQ(Value(*m, "REPLYADDR:"), "<absent>");
  // Echomail carries no FMPT/TOPT: emptied kludges are not written.
  EXPECT_EQ(m->PackedBytes().find("FMPT"), std::string::npos);
  EXPECT_EQ(m->PackedBytes().find("TOPT"), std::string::npos);
  EXPECT_NE(m->PackedBytes().find(" * Origin: Default Marlgate Origin (2:5020/9999.5)\r"),
            std::string::npos);
}

struct CharsetRow {
  const char* label;
  TClientCodePage codePage;
  std::string clientText;  // "Тест Н" in the client's character set
};

TEST(NewsPost, TextConvertedFromTheClientsCharsetWithSoftCrReplaced) {
  // CP866: Т=92 е=A5 с=E1 т=E2, and Н=8D, which FTN software takes for a soft CR.
  const std::string stored = "\x92\xA5\xE1\xE2 H";
  const CharsetRow rows[] = {
      {"KOI8-R", TClientCodePage::Koi8, "\xF4\xC5\xD3\xD4 \xEE"},
      {"ANSI", TClientCodePage::Ansi, "\xD2\xE5\xF1\xF2 \xCD"},
      {"OEM", TClientCodePage::Oem, "\x92\xA5\xE1\xE2 \x8D"},
  };
  for (const auto& r : rows) {
    // The same client text goes into Subject, X-Comment-To, the From name and the body, so each
    // path is converted.
    const std::string article = "Subject: " + r.clientText + "\r\nX-Comment-To: " + r.clientText +
                                "\r\nFrom: \"" + r.clientText + "\" <a@example.com>\r\n\r\n" +
                                r.clientText + "\r\n";
    auto m = Post(Settings(), LoggedIn("2:5020/9999.5", r.codePage)).Build("su.test", article);
    ASSERT_TRUE(m) << r.label;
    EXPECT_EQ(m->GetSubject(), stored) << r.label;
    EXPECT_EQ(m->GetToName(), stored) << r.label;
    EXPECT_EQ(m->GetFromName(), stored) << r.label;
    EXPECT_EQ(m->Body, TFTNMsgBody{stored}) << r.label;
  }
}

TEST(NewsPost, QuotedTechLinesDefusedAndDotLineKept) {
  const std::string article =
      "Subject: quote\r\n\r\n"
      "> --- GoldED+\r\n"
      ">  * Origin: Their node (2:5020/1)\r\n"
      ".\r\n"
      "SEEN-BY: 5020/1\r\n";
  auto m = Post(Settings(), Anonymous()).Build("su.test", article);
  ASSERT_TRUE(m);
  // In each line that would read as a tear, Origin or SEEN-BY line, even behind a quote mark, a
  // hyphen or asterisk becomes a plus; a lone dot stays as written.
  EXPECT_EQ(m->Body, (TFTNMsgBody{"> -+- GoldED+", ">  + Origin: Their node (2:5020/1)", ".",
                                  "SEEN+BY: 5020/1"}));
}

TEST(NewsPost, EmptyBodyGivesNoLines) {
  // A blank line ends the head with nothing after it.
  auto m = Post(Settings(), Anonymous()).Build("su.test", "Subject: nothing\r\n\r\n");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->Body.empty());
}

struct FindAuthorRow {
  const char* label;
  std::string headers;
  std::string found;  // what the lookup answers
  bool asked;
  std::string toName;
};

TEST(NewsPost, ReplyWithoutAddresseeGoesToTheFoundAuthor) {
  // References name a message of 2:5020/1; the lookup must receive it in MSGID form, with the area
  // upper-cased.
  const std::string refs = "References: <1a2b3c4d@p0.f1.n5020.z2.fidonet.org>\r\n";
  // To: All counts as no addressee, an empty answer leaves All, and an X-Comment-To header or
  // missing References skips the lookup.
  const FindAuthorRow rows[] = {
      {"found", refs, "Petr Sidorov", true, "Petr Sidorov"},
      {"To: All counts as none", "To: All\r\n" + refs, "Petr Sidorov", true, "Petr Sidorov"},
      {"not found stays All", refs, "", true, "All"},
      {"X-Comment-To wins", refs + "X-Comment-To: Somebody\r\n", "Petr Sidorov", false, "Somebody"},
      {"no References, no lookup", "Subject: new\r\n", "Petr Sidorov", false, "All"},
  };
  for (const auto& r : rows) {
    TNewsPost post = Post(Settings(), Anonymous());
    bool asked = false;
    // Records whether Build asked and checks what it passed.
    post.SetFindAuthor([&](std::string_view area, std::string_view reply) {
      asked = true;
      EXPECT_EQ(area, "SU.TEST") << r.label;
      EXPECT_EQ(reply, "2:5020/1 1a2b3c4d") << r.label;
      return r.found;
    });
    auto m = post.Build("su.test", r.headers + "\r\nbody\r\n");
    ASSERT_TRUE(m) << r.label;
    EXPECT_EQ(asked, r.asked) << r.label;
    EXPECT_EQ(m->GetToName(), r.toName) << r.label;
  }
}

TEST(NewsPost, HeaderLineWithoutColonRefusedBeforeASerialIsTaken) {
  TNewsPost post(Settings(), Anonymous());
  int serials = 0;
  // Counts each serial Build draws.
  post.SetSerialSource([&] { return static_cast<std::uint32_t>(++serials); });
  // The line without a colon is refused with a null result before any serial is drawn.
  EXPECT_EQ(post.Build("su.test", "Subject: x\r\nno colon here\r\n\r\nbody\r\n"), nullptr);
  EXPECT_EQ(serials, 0);
  EXPECT_NE(post.Build("su.test", "Subject: x\r\n\r\nbody\r\n"), nullptr);
  EXPECT_EQ(serials, 1);
}

}  // namespace

namespace {

// The FTN charset setting picks the stored bytes and the CHRS kludge; the client writes UTF-8 and
// declares it in Content-Type, which is used up rather than kept as a kludge.
TEST(NewsPost, WrittenInFtnCharsetWithItsChrsKludge) {
  // "Эх Н" in UTF-8: "э" holds the byte 0x8D in UTF-8, "Н" is 0x8D in CP866.
  const std::string utf8 = "\xD0\xAD\xD1\x85 \xD0\x9D";
  struct Row {
    const char* label;
    const TCharset* ftn;
    std::string chrs;
    std::string stored;
  } rows[] = {
      {"CP866: soft CR replaced", &charsets::Cp866, "CP866 2", "\x9D\xE5 H"},
      {"UTF-8: bytes kept", &charsets::Utf8, "UTF-8 4", utf8},
  };
  for (const auto& r : rows) {
    TFtnSettings s = Settings();
    s.FTNCharset = *r.ftn;
    auto m = Post(s, LoggedIn("2:5020/9999.5", TClientCodePage::Utf8))
                 .Build("su.test", "Subject: " + utf8 + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
                                       utf8 + "\r\n");
    ASSERT_TRUE(m) << r.label;
    EXPECT_EQ(Value(*m, "CHRS:"), r.chrs) << r.label;
    EXPECT_EQ(m->Body, TFTNMsgBody{r.stored}) << r.label;
    EXPECT_EQ(m->GetSubject(), r.stored) << r.label;
    EXPECT_EQ(Value(*m, "RFC-Content-Type:"), "<absent>") << r.label;
    const std::string packed = m->PackedBytes();
    // Split after the \x01 escape because C is a hex digit and would join it.
    EXPECT_NE(packed.find("\x01" "CHRS: " + r.chrs + "\r"), std::string::npos) << r.label;
  }
}

TEST(NewsPost, SubjectCutOnACharacterBoundaryAfterDecoding) {
  // 40 letters of two bytes each, posted as one encoded word.
  std::string utf8;
  for (int i = 0; i < 40; ++i) utf8 += "\xD0\xB6";
  // The subject arrives as one base64 encoded word and is decoded before it is cut.
  const std::string word = "=?utf-8?B?" + mgtest::Base64(utf8) + "?=";
  TFtnSettings s = Settings();
  s.FTNCharset = charsets::Utf8;
  auto m = Post(s, Anonymous()).Build("su.test", "Subject: " + word + "\r\n\r\nx\r\n");
  ASSERT_TRUE(m);
  // 71 bytes would end inside a letter: 70 bytes, 35 letters.
  EXPECT_EQ(m->GetSubject(), utf8.substr(0, 70));
  s.FTNCharset = charsets::Cp866;
  auto oem = Post(s, Anonymous()).Build("su.test", "Subject: " + word + "\r\n\r\nx\r\n");
  ASSERT_TRUE(oem);
  // In CP866 each of these letters is one byte, so all 40 fit and none is cut.
  EXPECT_EQ(oem->GetSubject(), std::string(40, '\xA6'));
}

}  // namespace
