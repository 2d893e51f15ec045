/*
 * Checks the common address type. It reads FTN addresses as zone:net/node.point@domain text, in
 * the dotted p.f.n.z host form and with a name, and it also reads internet addresses. It writes
 * addresses back as text, in an RFC-style form and as a binary address. Table rows pin every
 * parsed field and the rendered string, and the last test covers saturation and length limits on
 * absurd input.
 */
#include "ftn/Ftnbasics.h"

#include <gtest/gtest.h>

namespace {

struct ParseRow {
  const char* label;
  std::string text;
  int zone, net, node, point;
  bool isFtn;
  const char* name;
  const char* user;
  const char* host;
  const char* domain;
  const char* asString;  // GetAsString
};

TEST(CommonAddress, ParsesTextForms) {
  // A parenthesised name overrides one before angle brackets. The dotted form needs a p label to
  // count as FTN; its local part becomes User and the rest becomes both Host and Domain. A colon
  // alone marks text as FTN even with no numbers, and an all-zero FTN address renders as "".
  // Numbers past 32 bits stop at 2147483647.
  const ParseRow rows[] = {
      {"4D node", "9:99/999", 9, 99, 999, 0, true, "", "", "", "", "9:99/999"},
      {"5D point", "9:99/999.4@othernet", 9, 99, 999, 4, true, "", "", "", "othernet",
       "9:99/999.4@othernet"},
      {"domain after node", "9:99/999@othernet", 9, 99, 999, 0, true, "", "", "", "othernet",
       "9:99/999@othernet"},
      {"name and angle brackets", "Node Keeper <9:99/999.4>", 9, 99, 999, 4, true, "Node Keeper",
       "", "", "", "9:99/999.4"},
      {"name in parentheses", "9:99/999.4 (Node Keeper)", 9, 99, 999, 4, true, "Node Keeper", "",
       "", "", "9:99/999.4"},
      {"parenthesised name wins", "Other <9:99/999 (Keeper)>", 9, 99, 999, 0, true, "Keeper", "",
       "", "", "9:99/999"},
      {"quoted name, internet", "\"John Smith\" <john@example.com>", 0, 0, 0, 0, false,
       "John Smith", "john", "example.com", "", "john@example.com (John Smith)"},
      {"RFC form of FTN", "Node_Keeper@p4.f999.n99.z9.fidonet.org", 9, 99, 999, 4, true, "",
       "Node_Keeper", "fidonet.org", "fidonet.org", "9:99/999.4@fidonet.org"},
      {"RFC form without domain", "p4.f999.n99.z9", 9, 99, 999, 4, true, "", "", "", "",
       "9:99/999.4"},
      {"no point label is a host", "f999.n99.z9.fidonet.org", 0, 0, 0, 0, false, "", "",
       "f999.n99.z9.fidonet.org", "", "f999.n99.z9.fidonet.org"},
      {"2D is a host", "99/999", 0, 0, 0, 0, false, "", "", "99/999", "", "99/999"},
      {"colon without numbers", "abc:def", 0, 0, 0, 0, true, "", "", "", "", ""},
      {"user without host", "john@", 0, 0, 0, 0, false, "", "john", "", "", "john"},
      {"huge numbers saturate", "99999999999:1/2", 2147483647, 1, 2, 0, true, "", "", "", "",
       "2147483647:1/2"},
      {"blanks around numbers", " 2: 5020/ 9999", 2, 5020, 9999, 0, true, "", "", "", "",
       "2:5020/9999"},
      {"lone quote as name", "\" <2:5020/1>", 2, 5020, 1, 0, true, "", "", "", "", "2:5020/1"},
  };
  for (const auto& r : rows) {
    TCommonAddress a(r.text);
    EXPECT_EQ(a.Zone, r.zone) << r.label;
    EXPECT_EQ(a.Net, r.net) << r.label;
    EXPECT_EQ(a.Node, r.node) << r.label;
    EXPECT_EQ(a.Point, r.point) << r.label;
    EXPECT_EQ(a.IsFTN, r.isFtn) << r.label;
    EXPECT_EQ(a.Name, r.name) << r.label;
    EXPECT_EQ(a.User, r.user) << r.label;
    EXPECT_EQ(a.Host, r.host) << r.label;
    EXPECT_EQ(a.Domain, r.domain) << r.label;
    EXPECT_EQ(a.GetAsString(), r.asString) << r.label;
  }
}

TEST(CommonAddress, RfcRendering) {
  struct Row {
    const char* label;
    TCommonAddress addr;
    const char* rfc;
  } rows[] = {
      {"named point", TCommonAddress(9, 99, 999, 4, "Node Keeper", ""),
       "Node_Keeper@p4.f999.n99.z9 (Node Keeper)"},
      {"node with domain", TCommonAddress(2, 5020, 9999, 0, "", "fidonet.org"),
       "p0.f9999.n5020.z2.fidonet.org"},
      {"8-bit name", TCommonAddress(2, 5020, 1, 0, "\xC2\xE0\xF1\xFF", ""),
       "____@p0.f1.n5020.z2 (\xC2\xE0\xF1\xFF)"},
      {"internet with name", TCommonAddress("\"J S\" <js@host.org>"), "js@host.org (J S)"},
      {"host alone", TCommonAddress("host.org"), "host.org"},
  };
  // The name becomes the local part, with blanks and 8-bit bytes each turned into one '_', and it
  // is repeated in parentheses. A node gets p0.
  for (auto& r : rows) EXPECT_EQ(r.addr.GetAsRFCString(), r.rfc) << r.label;
}

TEST(CommonAddress, EmptyTextClearsButKeepsKind) {
  TCommonAddress a("2:5020/1");
  // Empty text clears the numbers but leaves IsFTN as it was.
  a.SetAsString("");
  EXPECT_TRUE(a.IsFTN);
  EXPECT_EQ(a.Zone, 0);
  EXPECT_EQ(a.GetAsString(), "");
}

TEST(CommonAddress, BinaryFormKeepsNameAndDomain) {
  TCommonAddress a("Keeper <1:2/3@dom>");
  a.User = "stale";
  // SetAsFTSStruct replaces the four numbers and clears User, while the Name and Domain from the
  // earlier text stay.
  a.SetAsFTSStruct(TNetAddr{2, 5020, 9999, 65535});
  EXPECT_TRUE(a.IsFTN);
  EXPECT_EQ(a.User, "");
  EXPECT_EQ(a.Name, "Keeper");
  EXPECT_EQ(a.GetAsString(), "2:5020/9999.65535@dom");

  TCommonAddress big(70000, 65536, 3, 4, "", "");
  // The binary form keeps 16 bits per number: zone 70000 becomes 70000 & 0xFFFF, and net 65536
  // becomes 0.
  EXPECT_EQ(big.GetAsFTSStruct(), (TNetAddr{70000 & 0xFFFF, 0, 3, 4}));
}

TEST(CommonAddress, AbsurdInputIsDefined) {
  std::string longText(100000, '9');
  // A 100000-digit zone saturates at 2147483647 instead of overflowing.
  TCommonAddress a(longText + ":" + longText + "/1");
  EXPECT_EQ(a.Zone, 2147483647);
  std::string withNul("2:50\0" "20/1", 9);
  // The NUL ends the text, so the net reads 50.
  TCommonAddress b(withNul);
  EXPECT_EQ(b.Net, 50);
  TCommonAddress c("p1.f2.n3.z4." + std::string(1000, 'd'));
  // The domain is cut to 255 characters.
  EXPECT_EQ(c.Domain.size(), 255u);
}

}  // namespace
