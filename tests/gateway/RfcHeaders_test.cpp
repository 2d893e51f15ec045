/*
 * Checks the mapping between Internet headers and FTN message fields. ReferencesToReply reads the
 * last Message-ID of a References list back into a REPLY value and must invert MSGID2MessageId.
 * ApplyRfcHeaders fills a message's names, subject, origin and kludges from header lines, and the
 * login, if there is one, decides whose address signs. FindInvalidRfcHeader points at a header
 * line without a colon. Each case starts from Fresh, so no result carries over to the next.
 */
#include "gateway/RfcHeaders.h"

#include <gtest/gtest.h>

#include "base/gwError.h"
#include "config/CustomUsersCfg.h"
#include "ftn/FTNMsg.h"

namespace {

// The gateway's domain: Message-IDs under it turn back into plain FTN addresses.
constexpr std::string_view kDomain = "fidonet.org";
// The gate named in REPLYTO for anonymous Internet senders.
constexpr std::string_view kGate = "2:5020/9999";

// A missing kludge reads "<absent>", distinct from an empty value.
std::string KludgeValue(const TFTNMsg& m, std::string_view name) {
  const TKludge* k = m.Kludges.FindByName(name);
  return k ? k->GetValue() : std::string("<absent>");
}

// Kludges with an empty value are left out, so emptied kludges do not count as present.
std::vector<std::string> KludgeNames(const TFTNMsg& m) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < m.Kludges.Count(); ++i)
    if (!m.Kludges[i].GetValue().empty()) names.push_back(m.Kludges[i].GetName());
  return names;
}

// The node's address as origin and All as addressee, the state the headers are expected to change.
TFTNMsg Fresh() {
  TFTNMsg m;
  m.SetOrigAddr(TCommonAddress("2:5020/9999"));
  m.SetToName("All");
  return m;
}

// Reply settings stay empty unless given.
TUserInfo User(std::string address, std::string replyAddress = "", std::string replyTo = "") {
  TUserInfo u;
  u.Address = TCommonAddress(address);
  u.SetName("Ivan Petrov");
  u.ReplyAddress = std::move(replyAddress);
  u.ReplyTo = std::move(replyTo);
  return u;
}

struct ReferencesRow {
  const char* label;
  std::string references;
  std::string reply;
};

TEST(ReferencesToReply, LastMessageIdBackToMsgId) {
  // In these rows p0 means no point, a foreign FTN domain stays as a 5D address, an Internet id
  // becomes its host followed by the part before the @, and an id without a host stands alone.
  const ReferencesRow rows[] = {
      {"own domain dropped", "<1a2b3c4d@p0.f9999.n5020.z2.fidonet.org>", "2:5020/9999 1a2b3c4d"},
      {"point kept", "<0000abcd@p4.f999.n99.z9.fidonet.org>", "9:99/999.4 0000abcd"},
      {"domain compared without case", "<1@p0.f1.n5020.z2.FidoNet.ORG>", "2:5020/1 1"},
      {"last of a list", "<a@p0.f1.n2.z3.fidonet.org>\t<b@p0.f5.n6.z7.fidonet.org>", "7:6/5 b"},
      {"foreign FTN domain stays 5D", "<abc@p0.f1.n5020.z2.fidonet>", "2:5020/1@fidonet abc"},
      {"Internet Message-ID", "<123.456@news.example.com>", "news.example.com 123.456"},
      {"no brackets", "abc@p0.f1.n5020.z2.fidonet.org", "2:5020/1 abc"},
      {"no host", "<lonely>", "lonely"},
      {"empty", "", ""},
      {"empty brackets", "<>", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(ReferencesToReply(r.references, kDomain), r.reply) << r.label;
}

TEST(ReferencesToReply, InvertsMsgIdToMessageId) {
  for (const char* msgid : {"2:5020/9999 1a2b3c4d", "2:5020/9999.7 00000001",
                            "1:1/1@fidonet ffffffff", "2:5020/1 6571c0de"}) {
    // Round trip under two gateway domains: the MSGID comes back unchanged.
    EXPECT_EQ(ReferencesToReply(MSGID2MessageId(msgid, kDomain), kDomain), msgid) << msgid;
    EXPECT_EQ(ReferencesToReply(MSGID2MessageId(msgid, "example.net"), "example.net"), msgid)
        << msgid << " under another gateway domain";
  }
}

struct FromRow {
  const char* label;
  std::string from;
  bool loggedIn;
  TUserInfo user;
  std::string fromName;
  std::string origAddr;  // 4D
  std::string replyAddr;
  std::string replyTo;
};

TEST(ApplyRfcHeaders, FromDecidesNameOriginAndReplyKludges) {
  // Anonymous senders keep the node's origin: an Internet address becomes REPLYADDR with the gate
  // and UUCP in REPLYTO, while an FTN claim becomes REPLYADDR alone. A logged-in user signs with
  // their own address, and reply kludges come only from their settings.
  const FromRow rows[] = {
      {"Internet sender, anonymous", "\"Ivan Petrov\" <ivan@example.com>", false, {},
       "Ivan Petrov", "2:5020/9999", "ivan@example.com", "2:5020/9999 UUCP"},
      {"Internet sender without a name", "ivan@example.com", false, {}, "ivan", "2:5020/9999",
       "ivan@example.com", "2:5020/9999 UUCP"},
      {"Internet sender, name in parentheses", "ivan@example.com (Ivan Petrov)", false, {},
       "Ivan Petrov", "2:5020/9999", "ivan@example.com", "2:5020/9999 UUCP"},
      // Nobody vouches for an anonymous claim: the origin stays the node's.
      {"FTN address in Internet form, anonymous",
       "\"Ivan Petrov\" <Ivan_Petrov@p3.f1.n5020.z2.fidonet.org>", false, {}, "Ivan Petrov",
       "2:5020/9999", "2:5020/1.3@fidonet.org", "<absent>"},
      {"FTN address as such, anonymous", "X <2:5020/1>", false, {}, "X", "2:5020/9999",
       "2:5020/1", "<absent>"},
      {"FTN address claimed by a logged-in user", "X <2:5020/1>", true, User("2:5020/9999.5"),
       "X", "2:5020/9999.5", "<absent>", "<absent>"},
      {"logged-in user, no reply settings", "\"Ivan Petrov\" <ivan@example.com>", true,
       User("2:5020/9999.5"), "Ivan Petrov", "2:5020/9999.5", "<absent>", "<absent>"},
      {"logged-in user with reply settings", "Ivan <ivan@example.com>", true,
       User("2:5020/77", "ivan@example.com", "2:5020/1 UUCP"), "Ivan", "2:5020/77",
       "ivan@example.com", "2:5020/1 UUCP"},
  };
  for (const auto& r : rows) {
    TFTNMsg m = Fresh();
    // A null user means anonymous; the false flag lets RFC kludges be kept, as the plain-Fido test
    // shows by setting it true.
    ApplyRfcHeaders(m, {"From: " + r.from}, kGate, false, r.loggedIn ? &r.user : nullptr, kDomain);
    EXPECT_EQ(m.GetFromName(), r.fromName) << r.label;
    EXPECT_EQ(m.OrigAddr.GetAs4dString(), r.origAddr) << r.label;
    EXPECT_EQ(KludgeValue(m, "REPLYADDR:"), r.replyAddr) << r.label;
    EXPECT_EQ(KludgeValue(m, "REPLYTO:"), r.replyTo) << r.label;
    // In every row the raw From header is kept as RFC-From.
    EXPECT_EQ(KludgeValue(m, "RFC-From:"), r.from) << r.label;
  }
}

struct AddresseeRow {
  const char* label;
  std::vector<std::string> headers;
  std::string toName;
};

TEST(ApplyRfcHeaders, AddresseeFromToOrXCommentTo) {
  // To decides the addressee over a later X-Comment-To, except when it names All.
  const AddresseeRow rows[] = {
      {"none stays All", {"Subject: hi"}, "All"},
      {"X-Comment-To", {"X-Comment-To: Petr Sidorov"}, "Petr Sidorov"},
      {"To with a name", {"To: \"Petr Sidorov\" <petr@example.com>"}, "Petr Sidorov"},
      {"To without a name", {"To: petr@example.com"}, "petr"},
      {"To wins over a later X-Comment-To",
       {"To: Petr <petr@example.com>", "X-Comment-To: Somebody Else"}, "Petr"},
      {"To: All leaves room for X-Comment-To", {"To: All", "X-Comment-To: Petr"}, "Petr"},
  };
  for (const auto& r : rows) {
    TFTNMsg m = Fresh();
    ApplyRfcHeaders(m, r.headers, kGate, false, nullptr, kDomain);
    EXPECT_EQ(m.GetToName(), r.toName) << r.label;
  }
}

TEST(ApplyRfcHeaders, SubjectOriginAndReplyFromTheirHeaders) {
  TFTNMsg m = Fresh();
  ApplyRfcHeaders(m,
                  {"Subject:  Re: test  ", "X-FTN-Origin: Somewhere far",
                   "References: <a@p0.f1.n5020.z2.fidonet.org> <1a2b3c4d@p0.f9999.n5020.z2.fidonet.org>"},
                  kGate, false, nullptr, kDomain);
  // Blanks around the subject are trimmed.
  EXPECT_EQ(m.GetSubject(), "Re: test");
  EXPECT_EQ(m.OriginText, "Somewhere far");
  // REPLY comes from the last id in References, here the gate's own message.
  EXPECT_EQ(KludgeValue(m, "REPLY:"), "2:5020/9999 1a2b3c4d");
  EXPECT_EQ(KludgeValue(m, "RFC-References:"),
            "<a@p0.f1.n5020.z2.fidonet.org> <1a2b3c4d@p0.f9999.n5020.z2.fidonet.org>");
}

TEST(ApplyRfcHeaders, HeadersKeptAsRfcKludgesInHeaderOrder) {
  TFTNMsg m = Fresh();
  ApplyRfcHeaders(m,
                  {"Newsgroups: su.test", "From: a@example.com", "Date: Tue, 15 Dec 2026 04:00:00",
                   "X-Mailer: tin", "Lines: 3", "Subject: first", "x-mailer: slrn",
                   "Subject: second"},
                  kGate, false, nullptr, kDomain);
  // Newsgroups, Date and Lines are not kept, header names match without regard to case, and
  // kludges follow the order of first mention after REPLYTO and REPLYADDR.
  EXPECT_EQ(KludgeNames(m), (std::vector<std::string>{"REPLYTO:", "REPLYADDR:", "RFC-From:",
                                                      "RFC-X-Mailer:", "RFC-Subject:"}));
  // A header given twice keeps its last value.
  EXPECT_EQ(KludgeValue(m, "RFC-X-Mailer:"), "slrn");
  EXPECT_EQ(KludgeValue(m, "RFC-Subject:"), "second");
  EXPECT_EQ(m.GetSubject(), "second");
}

TEST(ApplyRfcHeaders, PlainFidoKeepsNoRfcKludgesButTheReply) {
  TFTNMsg m = Fresh();
  ApplyRfcHeaders(m,
                  {"From: a@example.com", "X-Mailer: tin",
                   "References: <1a2b3c4d@p0.f9999.n5020.z2.fidonet.org>"},
                  kGate, true, nullptr, kDomain);
  // The true flag drops every RFC- kludge, yet REPLY still comes from References.
  for (const auto& name : KludgeNames(m)) EXPECT_FALSE(name.starts_with("RFC-")) << name;
  EXPECT_EQ(KludgeValue(m, "REPLY:"), "2:5020/9999 1a2b3c4d");
}

TEST(ApplyRfcHeaders, LineWithoutColonRaisesAndChangesNothing) {
  TFTNMsg m = Fresh();
  const TFTNMsg before = m;
  try {
    // The bad line comes after a valid Subject, so the unchanged subject shows that the whole list
    // is checked before anything is applied.
    ApplyRfcHeaders(m, {"Subject: changed?", "this line has no colon"}, kGate, false, nullptr,
                    kDomain);
    FAIL() << "no error raised";
  } catch (const EgwError& e) {
    EXPECT_STREQ(e.what(), "Invalid Message header!");
  }
  EXPECT_EQ(m.GetSubject(), before.GetSubject());
  EXPECT_EQ(m.Kludges.Count(), before.Kludges.Count());
  // The result is the zero-based index of the first line without a colon; a colon followed by an
  // empty value is accepted.
  EXPECT_EQ(FindInvalidRfcHeader({"A: b", "C:", "no colon"}), std::optional<std::size_t>(2));
  EXPECT_EQ(FindInvalidRfcHeader({"A: b"}), std::nullopt);
}

}  // namespace
