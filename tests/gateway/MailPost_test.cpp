#include "gateway/MailPost.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "mgVersion.h"

namespace {

TFtnSettings Ftn() {
  TFtnSettings s;
  s.FTNAddress = TCommonAddress("2:5020/9999");
  s.PktOrigAddress = "2:5020/1";
  s.DefaultInternetGate = "2:5020/50";
  s.Origin = "Test node";
  return s;
}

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

TBuilt Build(std::string_view letter, std::vector<std::string> envelope = {},
             TSMTPSettings smtp = {}, TFtnSettings ftn = Ftn(), TgwSessionUser sender = Sender()) {
  TMailPost post(std::move(ftn), smtp, std::move(sender));
  auto serial = std::make_shared<std::uint32_t>(0x6571c0de);
  post.SetSerialSource([serial](std::uint32_t count) {
    const std::uint32_t first = *serial;
    *serial += count;
    return first;
  });
  post.SetClock([] { return EncodeDateTime({2026, 12, 15, 4, 5, 6, 0}); });
  post.SetUtcHours(3);
  std::vector<TMailRecipient> rcpt;
  for (const auto& e : envelope) rcpt.push_back(*MailRecipient(e));
  return {post.Build(letter, rcpt)};
}

std::string Value(const TFTNMsg& m, std::string_view name) {
  const TKludge* k = m.Kludges.FindByName(name);
  return k ? k->GetValue() : std::string("<absent>");
}

const std::string kHead =
    "From: \"Ivan Petrov\" <ivan@p1.f9999.n5020.z2.fidonet.org>\r\n"
    "Subject: Hello\r\n";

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
  EXPECT_EQ(m.TrailingKludges[0].GetKludgeString(),
            "\x01Via 2:5020/1 @20261215.040506.UTC+3 Marlgate " MG_VERSION);
}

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
    auto built = Build(kHead + "\r\nx\r\n", {r.rcpt}, TSMTPSettings{.UsersCfgName = "", .MaxMsgSize = 100000, .ForceINTL = r.force}, ftn);
    ASSERT_EQ(built.Result.Messages.size(), 1u) << r.label;
    EXPECT_EQ(Value(*built.Result.Messages[0], "INTL"), r.intl) << r.label;
  }
}

TEST(MailPost, InternetMailGoesThroughTheGate) {
  auto built = Build(kHead + "\r\nHi John\r\n", {"john@example.com"});
  ASSERT_EQ(built.Result.Messages.size(), 1u);
  const TFTNMsg& m = *built.Result.Messages[0];
  EXPECT_EQ(m.DestAddr.GetAs4dString(), "2:5020/50");
  EXPECT_EQ(m.GetToName(), "UUCP");
  EXPECT_EQ(m.Body, (TFTNMsgBody{"To: john@example.com", "", "Hi John"}));
  // Without a gate of its own the node is the gate.
  TFtnSettings ftn = Ftn();
  ftn.DefaultInternetGate.clear();
  auto own = Build(kHead + "\r\nHi\r\n", {"john@example.com"}, {}, ftn);
  EXPECT_EQ(own.Result.Messages[0]->DestAddr.GetAs4dString(), "2:5020/9999");
}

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

TEST(MailPost, LettersThatGiveNoNetmail) {
  EXPECT_EQ(Build(kHead + "\r\nnobody\r\n").Result.Status, TMailPostResult::NoRecipients);
  EXPECT_EQ(Build(kHead + "To: undisclosed-recipients:;\r\n\r\nx\r\n").Result.Status,
            TMailPostResult::NoRecipients);
  auto bad = Build("From: a@b.c\r\nno colon here\r\n\r\nx\r\n", {"a@f1.n2.z2.fidonet.org"});
  EXPECT_EQ(bad.Result.Status, TMailPostResult::InvalidHeader);
  EXPECT_TRUE(bad.Result.Messages.empty());
}

TEST(MailPost, HeadersOnlyLetterHasAnEmptyBody) {
  auto built = Build(kHead + "To: a@f1.n2.z2.fidonet.org\r\n");
  ASSERT_EQ(built.Result.Messages.size(), 1u);
  EXPECT_TRUE(built.Result.Messages[0]->Body.empty());
  EXPECT_EQ(built.Result.Messages[0]->GetSubject(), "Hello");
}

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
    EXPECT_EQ(built.Result.Messages[0]->Body[0].substr(0, cp866.size()), cp866) << r.label;
    EXPECT_EQ(built.Result.Messages[0]->Body[0].find('\x8d'), std::string::npos) << r.label;
  }
}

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

TEST(MailPost, ReferencesBecomeReply) {
  auto built = Build(kHead + "To: a@f1.n2.z2.fidonet.org\r\n"
                     "References: <1a2b3c4d@p0.f9999.n5020.z2.fidonet.org>\r\n\r\nx\r\n");
  EXPECT_EQ(Value(*built.Result.Messages[0], "REPLY:"), "2:5020/9999 1a2b3c4d");
}

}  // namespace
