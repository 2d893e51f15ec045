/*
 * Tests the parsing of RFC 5322 address lists into recipients, the checking of single mailboxes,
 * and recipient comparison. Mailboxes in a domain of p/f/n/z labels gain FTN numbers; other
 * mailboxes stay Internet addresses. Each table row carries a label so that a failure names its
 * case.
 */
#include "gateway/MailAddressList.h"

#include <gtest/gtest.h>

namespace {

// "name|mailbox|5D or -" per recipient, for compact comparisons.
std::vector<std::string> Summary(const std::vector<TMailRecipient>& list) {
  // Each recipient becomes name|mailbox|4D, with "-" when it has no FTN numbers, so a whole parse
  // compares as one vector.
  std::vector<std::string> out;
  for (const auto& r : list)
    out.push_back(r.Address.Name + "|" + r.Mailbox + "|" +
                  (r.Address.HasFtnNumbers() ? r.Address.GetAs4dString() : "-"));
  return out;
}

// Quoted names and comments may hold commas without splitting an entry. A group yields its
// members, and empty groups, empty pieces and bare words yield nothing. An FTN mailbox without a
// display name takes its name from the local part, with underscores turned into blanks. Eight-bit
// names are kept byte for byte, whether quoted or not.
TEST(MailAddressList, ParsesRfc5322Lists) {
  struct Row {
    const char* label;
    std::string value;
    std::vector<std::string> expected;
  } rows[] = {
      {"CommaInQuotedName", "\"Petrov, Ivan\" <ivan@example.com>, b@example.org",
       {"Petrov, Ivan|ivan@example.com|-", "|b@example.org|-"}},
      {"CommentHoldsComma", "ivan@example.com (Petrov, Ivan), c@example.net",
       {"Petrov, Ivan|ivan@example.com|-", "|c@example.net|-"}},
      {"GroupGivesMembers", "friends: a@x.org, \"B\" <b@y.org>;, z@w.org",
       {"|a@x.org|-", "B|b@y.org|-", "|z@w.org|-"}},
      {"EmptyGroup", "undisclosed-recipients:;", {}},
      {"EmptyPieces", " , ,a@x.org,, ", {"|a@x.org|-"}},
      {"NoAddressAtAll", "just some words", {}},
      {"FtnPointWithoutName", "Ivan_Petrov@p1.f2.n3.z4.fidonet.org",
       {"Ivan Petrov|Ivan_Petrov@p1.f2.n3.z4.fidonet.org|4:3/2.1"}},
      {"FtnNodeWithoutPointLabel", "Sysop <Sysop@f9999.n5020.z2.fidonet.org>",
       {"Sysop|Sysop@f9999.n5020.z2.fidonet.org|2:5020/9999"}},
      {"EightBitNameKept", "\"\x88\xa2\xa0\xad\" <ivan@p1.f2.n3.z4.fidonet.org>",
       {"\x88\xa2\xa0\xad|ivan@p1.f2.n3.z4.fidonet.org|4:3/2.1"}},
      {"UnquotedEightBitName", "\x88\xa2\xa0\xad \x8f\xa5\xe2\xe0\xae\xa2 <ivan@x.org>",
       {"\x88\xa2\xa0\xad \x8f\xa5\xe2\xe0\xae\xa2|ivan@x.org|-"}},
  };
  for (const auto& r : rows) EXPECT_EQ(Summary(ParseAddressList(r.value)), r.expected) << r.label;
}

// A valid mailbox needs a local part, an @ and a domain, with no control byte or NUL. Labels map
// to 4D as p1.f2.n3.z4 becoming 4:3/2.1. A zone of 0, or a label that is not purely numeric,
// leaves a plain Internet address.
TEST(MailAddressList, SingleMailboxes) {
  struct Row {
    const char* label;
    std::string mailbox;
    bool valid;
    bool ftn;
    // Holds the expected 4D form for FTN rows and user@host for the others; invalid rows leave it
    // empty.
    const char* address;  // 4D for FTN, user@host otherwise
  } rows[] = {
      {"Internet", "john@example.com", true, false, "john@example.com"},
      {"FtnPoint", "Sysop@p1.f2.n3.z4.fidonet.org", true, true, "4:3/2.1"},
      {"FtnNode", "Sysop@f9999.n5020.z2.fidonet.org", true, true, "2:5020/9999"},
      {"FtnOtherDomain", "Sysop@f1.n2.z3.ftn", true, true, "3:2/1"},
      {"ZoneZeroIsNoFtn", "a@f1.n2.z0.fidonet.org", true, false, "a@f1.n2.z0.fidonet.org"},
      {"LooksLikeButIsNot", "a@f1x.n2.z3.org", true, false, "a@f1x.n2.z3.org"},
      {"NoAt", "justaname", false, false, ""},
      {"NoLocalPart", "@example.com", false, false, ""},
      {"NoDomain", "john@", false, false, ""},
      {"Empty", "", false, false, ""},
      {"ControlByte", "a@\x01INTL.example.com", false, false, ""},
      {"Nul", std::string("a@b\0c.org", 9), false, false, ""},
  };
  for (const auto& r : rows) {
    const auto recipient = MailRecipient(r.mailbox);
    ASSERT_EQ(recipient.has_value(), r.valid) << r.label;
    if (!recipient) continue;
    EXPECT_EQ(recipient->Address.HasFtnNumbers(), r.ftn) << r.label;
    if (r.ftn)
      EXPECT_EQ(recipient->Address.GetAs4dString(), r.address) << r.label;
    else
      EXPECT_EQ(recipient->Address.GetAsRFCString(), r.address) << r.label;
  }
}

// The comparison ignores case in both the local part and the domain, treats point 0 as the node
// itself, and counts the same local part at another node as a different recipient.
TEST(MailAddressList, SameRecipientComparesTheWholeAddress) {
  struct Row {
    const char* label;
    const char* a;
    const char* b;
    bool same;
  } rows[] = {
      {"SameFtnOtherCase", "Sysop@p1.f2.n3.z4.fidonet.org", "SYSOP@P1.F2.N3.Z4.fidonet.org", true},
      {"SameLocalOtherPoint", "Sysop@p1.f2.n3.z4.fidonet.org", "Sysop@p7.f9.n9.z9.fidonet.org", false},
      {"PointZeroIsTheNode", "Sysop@p0.f2.n3.z4.fidonet.org", "Sysop@f2.n3.z4.fidonet.org", true},
      {"OtherPersonSameNode", "Ivan@f2.n3.z4.fidonet.org", "Petr@f2.n3.z4.fidonet.org", false},
      {"InternetOtherCase", "john@Example.com", "John@example.COM", true},
      {"InternetOtherHost", "john@example.com", "john@example.org", false},
  };
  // Every mailbox in these rows is valid, so the dereference does not fail.
  for (const auto& r : rows)
    EXPECT_EQ(SameRecipient(*MailRecipient(r.a), *MailRecipient(r.b)), r.same) << r.label;
}

}  // namespace
