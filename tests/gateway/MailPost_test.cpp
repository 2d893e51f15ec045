/*
 * Tests how TMailPost turns a submitted letter and its SMTP envelope into one netmail per
 * recipient. The tests cover FTN addressing and INTL, routing through the Internet gate, the order
 * and duplicates of recipients, statuses for letters that yield nothing, the neutralising of
 * control bytes, charset conversion, and MIME decoding. Every build goes through Build, which
 * fixes the serial source, the clock and the UTC offset, so that MSGID, date and Via values can be
 * compared exactly. Some tests check the packed bytes as well as the parsed fields.
 */
#include "gateway/MailPost.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "comp/Charsets.h"
#include "mgVersion.h"
#include "support/MimeEncoding.h"

namespace {

// The node settings shared by every test; a test that needs other values copies them and changes
// the copy.
TFtnSettings Ftn() {
  TFtnSettings s;
  s.FTNAddress = TCommonAddress("2:5020/9999");
  s.PktOrigAddress = "2:5020/1";
  s.DefaultInternetGate = "2:5020/50";
  s.Origin = "Test node";
  return s;
}

// By default the sender is a point of the node with the KOI8 code page.
TgwSessionUser Sender(std::string address = "2:5020/9999.1",
                      TClientCodePage page = TClientCodePage::Koi8) {
  TgwSessionUser u;
  u.Info.Address = TCommonAddress(address);
  u.Info.SetName("ivan");
  u.CodePage = page;
  return u;
}

struct TBuilt {
  TMailPostResult Result;
};

// Serials start at 0x6571c0de and advance by the count requested, so the first netmail's MSGID
// ends in 6571c0de. Each envelope string is parsed and dereferenced, so it must be a valid
// mailbox.
TBuilt Build(std::string_view letter, std::vector<std::string> envelope = {},
             TSMTPSettings smtp = {}, TFtnSettings ftn = Ftn(), TgwSessionUser sender = Sender()) {
  TMailPost post(std::move(ftn), smtp, std::move(sender));
  // Held in a shared_ptr so that copies of the callable still advance one counter.
  auto serial = std::make_shared<std::uint32_t>(0x6571c0de);
  post.SetSerialSource([serial](std::uint32_t count) {
    const std::uint32_t first = *serial;
    *serial += count;
    return first;
  });
  post.SetClock([] { return EncodeDateTime({2026, 12, 15, 4, 5, 6, 0}); });
  // An offset of 3 appears as UTC+3 in the Via kludge.
  post.SetUtcHours(3);
  std::vector<TMailRecipient> rcpt;
  for (const auto& e : envelope) rcpt.push_back(*MailRecipient(e));
  return {post.Build(letter, rcpt)};
}

// Returns "<absent>" for a missing kludge, so that absence compares as an ordinary string.
std::string Value(const TFTNMsg& m, std::string_view name) {
  const TKludge* k = m.Kludges.FindByName(name);
  return k ? k->GetValue() : std::string("<absent>");
}

// Has no To field, so each test adds recipients of its own.
const std::string kHead =
    "From: \"Ivan Petrov\" <ivan@p1.f9999.n5020.z2.fidonet.org>\r\n"
    "Subject: Hello\r\n";

// A point in zone 4, written from a point of zone 2. INTL holds both ends as zone:net/node without
// points, TOPT and FMPT carry the two points, and MSGID pairs the sender's 4D with the hex serial.
TEST(MailPost, NetmailToAPointInAnotherZone) {
  auto built = Build(kHead + "To: Sysop <Sysop@p1.f2.n3.z4.fidonet.org>\r\n\r\nLine one\r\nLine two\r\n",
                     {"Sysop@p1.f2.n3.z4.fidonet.org"});
  ASSERT_EQ(built.Result.Status, TMailPostResult::Built);
  ASSERT_EQ(built.Result.Messages.size(), 1u);
  const TFTNMsg& m = *built.Result.Messages[0];
  EXPECT_EQ(m.DestAddr.GetAs4dString(), "4:3/2.1");
  EXPECT_EQ(m.OrigAddr.GetAs4dString(), "2:5020/9999.1");
  EXPECT_EQ(m.GetToName(), "Sysop");
  EXPECT_EQ(m.GetFromName(), "Ivan Petrov");
  EXPECT_EQ(m.GetSubject(), "Hello");
  EXPECT_EQ(m.Header.DateTime, "15 Dec 26  04:05:06");
  EXPECT_EQ(m.Header.Attr, msgPrivate | msgLocal);
  EXPECT_EQ(Value(m, "MSGID:"), "2:5020/9999.1 6571c0de");
  EXPECT_EQ(Value(m, "TOPT"), "1");
  EXPECT_EQ(Value(m, "FMPT"), "1");
  EXPECT_EQ(Value(m, "INTL"), "4:3/2 2:5020/9999");
  EXPECT_EQ(Value(m, "PID:"), "Marlgate " MG_VERSION "Free");
  EXPECT_EQ(m.Body, (TFTNMsgBody{"Line one", "Line two"}));
  EXPECT_EQ(m.TearLine, "Marlgate NNTP Server/FTN Gate v." MG_VERSION);
  EXPECT_EQ(m.OriginText, "Test node");
  ASSERT_EQ(m.TrailingKludges.Count(), 1u);
  // The trailing Via stamps the packet origin and the fixed clock with its UTC offset.
  EXPECT_EQ(m.TrailingKludges[0].GetKludgeString(),
            "\x01Via 2:5020/1 @20261215.040506.UTC+3 Marlgate " MG_VERSION);
}

// INTL appears when the recipient's zone differs from the node's or from the packet origin's, or
// when ForceINTL is set. In PacketFromOtherZone the recipient is 2:3/2 and the packet comes from
// 1:1/1, so INTL appears. Internet mail to a gate in the same zone gets none.
TEST(MailPost, IntlRule) {
  struct Row {
    const char* label;
    std::string rcpt;
    std::string pktOrig;
    bool force;
    std::string intl;
  } rows[] = {
      {"SameZoneNone", "Sysop@p1.f2.n3.z2.fidonet.org", "2:5020/1", false, "<absent>"},
      {"SameZoneForced", "Sysop@p1.f2.n3.z2.fidonet.org", "2:5020/1", true, "2:3/2 2:5020/9999"},
      {"OtherZone", "Sysop@p1.f2.n3.z4.fidonet.org", "2:5020/1", false, "4:3/2 2:5020/9999"},
      {"PacketFromOtherZone", "Sysop@f2.n3.z2.fidonet.org", "1:1/1", false, "2:3/2 2:5020/9999"},
      {"GateInSameZone", "john@example.com", "2:5020/1", false, "<absent>"},
  };
  for (const auto& r : rows) {
    TFtnSettings ftn = Ftn();
    ftn.PktOrigAddress = r.pktOrig;
    // Designated initializers must follow the declaration order, so every field up to ForceINTL is
    // given.
    auto built = Build(kHead + "\r\nx\r\n", {r.rcpt}, TSMTPSettings{.UsersCfgName = "", .MaxMsgSize = 100000, .ForceINTL = r.force}, ftn);
    ASSERT_EQ(built.Result.Messages.size(), 1u) << r.label;
    EXPECT_EQ(Value(*built.Result.Messages[0], "INTL"), r.intl) << r.label;
  }
}

// An Internet recipient yields a netmail to the gate, addressed to UUCP, whose body starts with a
// To line for the real address and a blank line.
TEST(MailPost, InternetMailGoesThroughTheGate) {
  auto built = Build(kHead + "\r\nHi John\r\n", {"john@example.com"});
  ASSERT_EQ(built.Result.Messages.size(), 1u);
  const TFTNMsg& m = *built.Result.Messages[0];
  EXPECT_EQ(m.DestAddr.GetAs4dString(), "2:5020/50");
  EXPECT_EQ(m.GetToName(), "UUCP");
  EXPECT_EQ(m.Body, (TFTNMsgBody{"To: john@example.com", "", "Hi John"}));
  // Without a gate of its own the node is the gate.
  TFtnSettings ftn = Ftn();
  // With the gate cleared, the netmail goes to the node's own address.
  ftn.DefaultInternetGate.clear();
  auto own = Build(kHead + "\r\nHi\r\n", {"john@example.com"}, {}, ftn);
  EXPECT_EQ(own.Result.Messages[0]->DestAddr.GetAs4dString(), "2:5020/9999");
}

// Recipients come in To, Cc, then envelope order, and a repeat found by SameRecipient is dropped.
// In ToCcThenBlind the envelope repeats the first To address, so only the blind recipient is
// added, last. Envelope-only recipients are named by their local part, and a Cc entry keeps its
// own display name.
TEST(MailPost, OneNetmailPerRecipientInOrder) {
  struct Row {
    const char* label;
    std::string headers;
    std::vector<std::string> envelope;
    std::vector<std::string> expected;  // to name @ destination
  } rows[] = {
      {"ToCcThenBlind",
       "To: a@f1.n2.z2.fidonet.org, \"Petrov, Ivan\" <ivan@p5.f1.n2.z2.fidonet.org>\r\n"
       "Cc: Sergey_Sidorov@f3.n2.z2.fidonet.org\r\n",
       {"blind@f4.n2.z2.fidonet.org", "a@f1.n2.z2.fidonet.org"},
       {"a@2:2/1", "Petrov, Ivan@2:2/1.5", "Sergey Sidorov@2:2/3", "blind@2:2/4"}},
      {"SameAddressTwice", "To: Sysop@f1.n2.z2.fidonet.org\r\n",
       {"Sysop@f1.n2.z2.fidonet.org", "SYSOP@f1.n2.z2.fidonet.org"}, {"Sysop@2:2/1"}},
      {"SameLocalPartOtherNodeKept", "To: Sysop@p1.f2.n3.z4.fidonet.org\r\n",
       {"Sysop@p7.f9.n9.z9.fidonet.org"}, {"Sysop@4:3/2.1", "Sysop@9:9/9.7"}},
      {"CcCopyNamesItsOwnPerson", "To: \"Ivan\" <ivan@f1.n2.z2.fidonet.org>\r\nCc: petr@f5.n2.z2.fidonet.org\r\n",
       {}, {"Ivan@2:2/1", "petr@2:2/5"}},
      {"UndisclosedPlusEnvelope", "To: undisclosed-recipients:;\r\n", {"x@f1.n2.z2.fidonet.org"},
       {"x@2:2/1"}},
  };
  for (const auto& r : rows) {
    auto built = Build(kHead + r.headers + "\r\nbody\r\n", r.envelope);
    std::vector<std::string> got;
    for (const auto& m : built.Result.Messages) got.push_back(m->GetToName() + "@" + m->DestAddr.GetAs4dString());
    EXPECT_EQ(got, r.expected) << r.label;
    // Every netmail has a serial of its own.
    std::set<std::string> ids;
    for (const auto& m : built.Result.Messages) ids.insert(Value(*m, "MSGID:"));
    EXPECT_EQ(ids.size(), built.Result.Messages.size()) << r.label;
  }
}

// A letter with no To and no envelope gives NoRecipients, and so does an empty group. A header
// line without a colon gives InvalidHeader and no messages, even when the envelope names a
// recipient.
TEST(MailPost, LettersThatGiveNoNetmail) {
  EXPECT_EQ(Build(kHead + "\r\nnobody\r\n").Result.Status, TMailPostResult::NoRecipients);
  EXPECT_EQ(Build(kHead + "To: undisclosed-recipients:;\r\n\r\nx\r\n").Result.Status,
            TMailPostResult::NoRecipients);
  auto bad = Build("From: a@b.c\r\nno colon here\r\n\r\nx\r\n", {"a@f1.n2.z2.fidonet.org"});
  EXPECT_EQ(bad.Result.Status, TMailPostResult::InvalidHeader);
  EXPECT_TRUE(bad.Result.Messages.empty());
}

// A letter with no blank line is all head: the fields are still read and the body stays empty.
TEST(MailPost, HeadersOnlyLetterHasAnEmptyBody) {
  auto built = Build(kHead + "To: a@f1.n2.z2.fidonet.org\r\n");
  ASSERT_EQ(built.Result.Messages.size(), 1u);
  EXPECT_TRUE(built.Result.Messages[0]->Body.empty());
  EXPECT_EQ(built.Result.Messages[0]->GetSubject(), "Hello");
}

// Byte 0x01 turns into "@" and NUL into "?", so nothing in the body can start a kludge or end the
// packed text early; lines in the packed bytes are separated by CR.
TEST(MailPost, ClientCannotForgeKludgesOrCutThePacket) {
  const std::string letter = kHead + "To: a@f1.n2.z2.fidonet.org\r\n\r\n\x01INTL 1:1/1 1:1/2\r\n"
                             "ok\x01MSGID: x\r\nbefore" + std::string(1, '\0') + "after\r\n";
  auto built = Build(letter);
  ASSERT_EQ(built.Result.Messages.size(), 1u);
  const TFTNMsg& m = *built.Result.Messages[0];
  EXPECT_EQ(m.Body, (TFTNMsgBody{"@INTL 1:1/1 1:1/2", "ok@MSGID: x", "before?after"}));
  const std::string packed = m.PackedBytes();
  EXPECT_EQ(packed.find("\x01INTL"), std::string::npos);
  EXPECT_NE(packed.find("\rbefore?after\r"), std::string::npos);
}

// The same word typed in each client code page must reach the netmail identically in both subject
// and body, and the trailing 0x8D byte must not survive.
TEST(MailPost, CodePagesOfTheThreeModes) {
  // "Привет" in each client code page; CP866 in the netmail, 0x8D becomes "H".
  const std::string cp866 = "\x8f\xe0\xa8\xa2\xa5\xe2";
  struct Row {
    const char* label;
    TClientCodePage page;
    std::string word;
  } rows[] = {
      {"Koi8", TClientCodePage::Koi8, "\xf0\xd2\xc9\xd7\xc5\xd4"},
      {"Ansi", TClientCodePage::Ansi, "\xcf\xf0\xe8\xe2\xe5\xf2"},
      {"Oem", TClientCodePage::Oem, cp866},
  };
  for (const auto& r : rows) {
    auto built = Build("Subject: " + r.word + "\r\nTo: a@f1.n2.z2.fidonet.org\r\n\r\n" + r.word + "\x8d\r\n",
                       {}, {}, Ftn(), Sender("2:5020/9999.1", r.page));
    ASSERT_EQ(built.Result.Messages.size(), 1u) << r.label;
    EXPECT_EQ(built.Result.Messages[0]->GetSubject(), cp866) << r.label;
    EXPECT_EQ(built.Result.Messages[0]->Body.Lines().at(0).substr(0, cp866.size()), cp866) << r.label;
    EXPECT_EQ(built.Result.Messages[0]->Body.Lines().at(0).find('\x8d'), std::string::npos) << r.label;
  }
}

// By default unknown headers travel as RFC- kludges; with PlainFido set, no kludge of that kind
// remains.
TEST(MailPost, PlainFidoKeepsNoRfcKludges) {
  TFtnSettings ftn = Ftn();
  const std::string letter = kHead + "To: a@f1.n2.z2.fidonet.org\r\nX-Mailer: mutt\r\n\r\nx\r\n";
  auto rich = Build(letter, {}, {}, ftn);
  EXPECT_EQ(Value(*rich.Result.Messages[0], "RFC-X-Mailer:"), "mutt");
  ftn.PlainFido = true;
  auto plain = Build(letter, {}, {}, ftn);
  const TKludges& k = plain.Result.Messages[0]->Kludges;
  for (std::size_t i = 0; i < k.Count(); ++i) EXPECT_FALSE(k[i].GetName().starts_with("RFC-")) << k[i].GetName();
}

// A Message-ID in an FTN domain becomes REPLY: the domain labels give the 4D, p0 meaning the node
// itself, and the local part becomes the serial.
TEST(MailPost, ReferencesBecomeReply) {
  auto built = Build(kHead + "To: a@f1.n2.z2.fidonet.org\r\n"
                     "References: <1a2b3c4d@p0.f9999.n5020.z2.fidonet.org>\r\n\r\nx\r\n");
  EXPECT_EQ(Value(*built.Result.Messages[0], "REPLY:"), "2:5020/9999 1a2b3c4d");
}

}  // namespace

namespace {

using mgtest::Base64;
using mgtest::QuotedPrintable;
using mgtest::QWord;

// "Привет, мир. эх, Нет": "э" holds the byte 0x8D in UTF-8, "Н" is 0x8D in
// CP866 (a soft CR to FTN software).
const std::string kText =
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80. "
    "\xD1\x8D\xD1\x85, \xD0\x9D\xD0\xB5\xD1\x82";
// The expected netmail text when the node's charset is CP866; it holds an ASCII H where the
// comment above places the 0x8D byte.
const std::string kTextCp866 = "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0. \xED\xE5, H\xA5\xE2";
// "Тема письма", "Иван Петров", "Сысоп".
const std::string kSubject = "\xD0\xA2\xD0\xB5\xD0\xBC\xD0\xB0 \xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xB0";
const std::string kSubjectCp866 = "\x92\xA5\xAC\xA0 \xAF\xA8\xE1\xEC\xAC\xA0";
const std::string kFrom = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2";
const std::string kFromCp866 = "\x88\xA2\xA0\xAD \x8F\xA5\xE2\xE0\xAE\xA2";
const std::string kTo = "\xD0\xA1\xD1\x8B\xD1\x81\xD0\xBE\xD0\xBF";
const std::string kToCp866 = "\x91\xEB\xE1\xAE\xAF";

// How the client labels its text, and the session's code page.
struct TLetterCharset {
  // An empty label means TextType writes no charset parameter, so the text is read in the
  // session's code page.
  const char* label;  // "" for unlabelled 8-bit
  const TCharset* charset;
  TClientCodePage page;
};

// The three labelled rows pair the label with a session page of another charset, so the label has
// to win. In the three unlabelled rows the bytes match the session page.
const TLetterCharset kLetterCharsets[] = {
    {"utf-8", &charsets::Utf8, TClientCodePage::Koi8},
    {"koi8-r", &charsets::Koi8r, TClientCodePage::Ansi},
    {"windows-1251", &charsets::Cp1251, TClientCodePage::Koi8},
    {"", &charsets::Cp1251, TClientCodePage::Ansi},
    {"", &charsets::Utf8, TClientCodePage::Utf8},
    {"", &charsets::Koi8r, TClientCodePage::Koi8},
};

// Converts UTF-8 test text into the charset of the row.
std::string In(const TLetterCharset& c, const std::string& utf8) {
  return ConvertCharset(utf8, charsets::Utf8, *c.charset);
}

// Adds the charset parameter only for labelled rows; extra carries further parameters such as
// format=flowed.
std::string TextType(const TLetterCharset& c, std::string_view extra = "") {
  std::string type = "Content-Type: text/plain";
  if (*c.label) type += "; charset=" + std::string(c.label);
  return type + std::string(extra) + "\r\n";
}

// A head with plain ASCII names and subject, to which each form adds its own Content-Type.
const std::string kPlainHead =
    "From: ivan@p1.f9999.n5020.z2.fidonet.org\r\nTo: Sysop@f1.n2.z2.fidonet.org\r\n"
    "Subject: s\r\nMIME-Version: 1.0\r\n";

// One submitted form of the letter; `names` when its subject and names are
// the Cyrillic ones, `attachment` when a part is not carried.
struct TLetterForm {
  const char* label;
  // Builds the whole submitted letter for one charset row.
  std::string (*build)(const TLetterCharset& c);
  bool names;
  bool attachment;
};

// Seven forms: three transfer encodings, encoded words, format=flowed, an alternative whose HTML
// part is dropped, and a mixed letter whose attachment becomes a note line.
const TLetterForm kLetterForms[] = {
    {"8bit",
     [](const TLetterCharset& c) {
       return kPlainHead + TextType(c) + "Content-Transfer-Encoding: 8bit\r\n\r\n" + In(c, kText) + "\r\n";
     },
     false, false},
    {"quoted-printable",
     [](const TLetterCharset& c) {
       return kPlainHead + TextType(c) + "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
              QuotedPrintable(In(c, kText)) + "\r\n";
     },
     false, false},
    {"base64",
     [](const TLetterCharset& c) {
       return kPlainHead + TextType(c) + "Content-Transfer-Encoding: base64\r\n\r\n" +
              Base64(In(c, kText) + "\r\n") + "\r\n";
     },
     false, false},
    {"encoded subject and names",
     [](const TLetterCharset& c) {
       // Unlabelled: the names and subject come as raw 8-bit bytes.
       auto word = [&c](const std::string& utf8, bool b) {
         if (!*c.label) return In(c, utf8);
         return "=?" + std::string(c.label) + (b ? "?B?" + Base64(In(c, utf8)) : "?Q?" + QWord(In(c, utf8))) + "?=";
       };
       return "From: " + word(kFrom, false) + " <ivan@p1.f9999.n5020.z2.fidonet.org>\r\n" +
              "To: " + word(kTo, true) + " <Sysop@f1.n2.z2.fidonet.org>\r\n" +
              "Subject: " + word(kSubject, true) + "\r\nMIME-Version: 1.0\r\n" + TextType(c) +
              "Content-Transfer-Encoding: 8bit\r\n\r\n" + In(c, kText) + "\r\n";
     },
     true, false},
    {"format=flowed",
     [](const TLetterCharset& c) {
       // Cut after the first comma: DelSp drops one of the two blanks.
       const std::string text = In(c, kText);
       // The index just past the first comma. The line keeps the comma plus two blanks and the
       // next line skips the original blank, so removing one blank under delsp=yes restores the
       // text exactly.
       const std::size_t comma = text.find(',') + 1;
       return kPlainHead + TextType(c, "; format=flowed; delsp=yes") +
              "Content-Transfer-Encoding: 8bit\r\n\r\n" + text.substr(0, comma) + "  \r\n" +
              text.substr(comma + 1) + "\r\n";
     },
     false, false},
    {"multipart/alternative",
     [](const TLetterCharset& c) {
       return kPlainHead + "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n--b1\r\n" +
              TextType(c) + "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
              QuotedPrintable(In(c, kText)) + "\r\n--b1\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--b1--\r\n";
     },
     false, false},
    {"multipart/mixed",
     [](const TLetterCharset& c) {
       // The attachment is 3000 bytes, which the expected note reports as 3 KB.
       return kPlainHead + "Content-Type: multipart/mixed; boundary=\"b2\"\r\n\r\n--b2\r\n" + TextType(c) +
              "Content-Transfer-Encoding: base64\r\n\r\n" + Base64(In(c, kText) + "\r\n") +
              "\r\n--b2\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; "
              "filename=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
              Base64(std::string(3000, '%')) + "\r\n--b2--\r\n";
     },
     false, true},
};

// 2 node charsets times 6 charset rows times 7 forms gives 84 letters. Each must give one netmail
// in the node's charset with the matching CHRS kludge, and must leave no RFC-Content-Type kludge.
TEST(MailPost, LetterMatrixStoredInTheFtnCharset) {
  struct Target {
    const TCharset* ftn;
    std::string chrs, text, subject, from, to;
  } targets[] = {
      {&charsets::Cp866, "CP866 2", kTextCp866, kSubjectCp866, kFromCp866, kToCp866},
      {&charsets::Utf8, "UTF-8 4", kText, kSubject, kFrom, kTo},
  };
  for (const Target& t : targets) {
    for (const TLetterCharset& c : kLetterCharsets) {
      for (const TLetterForm& form : kLetterForms) {
        const std::string label = std::string(t.chrs) + " <- " + (*c.label ? c.label : "unlabelled") + "/" +
                                  std::string(c.charset->Mime) + " / " + form.label;
        TFtnSettings ftn = Ftn();
        ftn.FTNCharset = *t.ftn;
        auto built = Build(form.build(c), {}, {}, ftn, Sender("2:5020/9999.1", c.page));
        ASSERT_EQ(built.Result.Messages.size(), 1u) << label;
        const TFTNMsg& m = *built.Result.Messages[0];
        EXPECT_EQ(Value(m, "CHRS:"), t.chrs) << label;
        TFTNMsgBody body{t.text};
        // The attachment note follows the text as a second line.
        if (form.attachment) body.AddLine("[attachment report.pdf, 3 KB, not carried]");
        EXPECT_EQ(m.Body, body) << label;
        EXPECT_EQ(m.GetSubject(), form.names ? t.subject : "s") << label;
        EXPECT_EQ(m.GetFromName(), form.names ? t.from : "ivan") << label;
        EXPECT_EQ(m.GetToName(), form.names ? t.to : "Sysop") << label;
        EXPECT_EQ(Value(m, "RFC-Content-Type:"), "<absent>") << label;
        // The CHRS kludge must appear in the packed bytes as a whole line ended by CR.
        EXPECT_NE(m.PackedBytes().find("\x01" "CHRS: " + t.chrs + "\r"), std::string::npos) << label;
      }
    }
  }
}

// In UTF-8 the subject keeps 70 bytes, which are 35 whole letters. In CP866 each letter takes one
// byte, and all 40 are kept.
TEST(MailPost, CyrillicSubjectCutOnACharacterBoundary) {
  // 40 letters of two bytes each in one encoded word: 72 bytes would end
  // inside a letter in UTF-8.
  std::string utf8;
  for (int i = 0; i < 40; ++i) utf8 += "\xD0\xB6";
  const std::string letter = "To: a@f1.n2.z2.fidonet.org\r\nSubject: =?utf-8?B?" + Base64(utf8) + "?=\r\n\r\nx\r\n";
  struct Row {
    const TCharset* ftn;
    std::string subject;
  } rows[] = {
      {&charsets::Utf8, utf8.substr(0, 70)},
      {&charsets::Cp866, std::string(40, '\xA6')},
  };
  for (const Row& r : rows) {
    TFtnSettings ftn = Ftn();
    ftn.FTNCharset = *r.ftn;
    auto built = Build(letter, {}, {}, ftn);
    ASSERT_EQ(built.Result.Messages.size(), 1u) << r.ftn->Mime;
    EXPECT_EQ(built.Result.Messages[0]->GetSubject(), r.subject) << r.ftn->Mime;
  }
}

// Names encoded in KOI8 and in UTF-8 are decoded and stored in CP866 for every recipient, the
// comma inside a decoded Cc name does not split it, and the Internet recipient goes to the gate in
// To order.
TEST(MailPost, EncodedNamesReachEveryRecipientAndTheGateLine) {
  // "Сысоп" as an encoded word in To and in Cc, a comma inside the decoded
  // name of the Cc, and an Internet recipient through the gate.
  const std::string koi = ConvertCharset(kTo, charsets::Utf8, charsets::Koi8r);
  const std::string letter =
      "From: =?utf-8?B?" + Base64(kFrom) + "?= <ivan@p1.f9999.n5020.z2.fidonet.org>\r\n"
      "To: =?koi8-r?B?" + Base64(koi) + "?= <sysop@f1.n2.z2.fidonet.org>, john@example.com\r\n"
      "Cc: =?utf-8?Q?" + QWord(kTo + ", 2") + "?= <second@f2.n2.z2.fidonet.org>\r\n"
      "Organization: =?utf-8?B?" + Base64(kSubject) + "?=\r\n\r\nx\r\n";
  auto built = Build(letter);
  std::vector<std::string> got;
  for (const auto& m : built.Result.Messages) got.push_back(m->GetToName() + "@" + m->DestAddr.GetAs4dString());
  EXPECT_EQ(got, (std::vector<std::string>{kToCp866 + "@2:2/1", "UUCP@2:5020/50", kToCp866 + ", 2@2:2/2"}));
  for (const auto& m : built.Result.Messages) EXPECT_EQ(m->GetFromName(), kFromCp866);
  // Checked before the index access on the next line.
  ASSERT_EQ(built.Result.Messages.size(), 3u);
  EXPECT_EQ(built.Result.Messages[1]->Body.Lines().at(0), "To: john@example.com");
  // Unknown headers carry their decoded value converted to the node's charset.
  EXPECT_EQ(Value(*built.Result.Messages[0], "RFC-Organization:"), kSubjectCp866);
}

}  // namespace
