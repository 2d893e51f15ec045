/*
 * Checks kludge parsing and writing. A single line splits into a name and a value, and a block
 * separated by ^A, CR, LF or CR LF becomes an ordered list. Export writes the list back with AREA:
 * first and valueless kludges left out. The list tests cover case-insensitive lookup that appends
 * an empty kludge when none is found, deletion of every match, and independent copies. Free
 * functions turn an MSGID into a Message-ID, read one kludge from a raw block and build mailbox
 * names, and a seeded random run checks that any input exports as well-formed lines.
 */
#include "ftn/Kludges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

struct KludgeLineRow {
  const char* label;
  std::string line;
  std::string name;
  std::string value;
  std::string kludgeString;
};

TEST(Kludge, SplitsLineAtFirstBlank) {
  // The line splits at its first blank before trimming, so a leading blank gives an empty name
  // with the rest as the value. A line with no blank is all name, tabs included, and
  // GetKludgeString then ends in a blank after it. A name matching "area:" in any case is written
  // with neither ^A nor blank.
  const KludgeLineRow rows[] = {
      {"msgid", "MSGID: 2:5020/1 1a2b3c4d", "MSGID:", "2:5020/1 1a2b3c4d",
       "\x01MSGID: 2:5020/1 1a2b3c4d"},
      {"blanks trimmed", "  PID:   Marlgate 0.1  ", "", "PID:   Marlgate 0.1",
       "\x01 PID:   Marlgate 0.1"},
      {"no blank keeps line untrimmed", "\tFLAGS\t", "\tFLAGS\t", "", "\x01\tFLAGS\t "},
      // Without a blank the whole line is the name, so it is no AREA: kludge.
      {"area line without blank", "AREA:SU.GENERAL", "AREA:SU.GENERAL", "",
       "\x01" "AREA:SU.GENERAL "},
      {"area with value", "area: SU.GENERAL", "area:", "SU.GENERAL", "area:SU.GENERAL"},
      {"via", "Via 2:5020/9999 @20260101.120000.UTC Marlgate", "Via",
       "2:5020/9999 @20260101.120000.UTC Marlgate",
       "\x01Via 2:5020/9999 @20260101.120000.UTC Marlgate"},
      {"empty", "", "", "", "\x01 "},
  };
  for (const auto& r : rows) {
    TKludge k(r.line);
    EXPECT_EQ(k.GetName(), r.name) << r.label;
    EXPECT_EQ(k.GetValue(), r.value) << r.label;
    EXPECT_EQ(k.GetKludgeString(), r.kludgeString) << r.label;
  }
}

TEST(Kludge, NameAndValueAreTrimmed) {
  // The two-argument form trims blanks, tabs and CR from both parts.
  TKludge k(" FMPT\t", " 4 \r");
  EXPECT_EQ(k.GetName(), "FMPT");
  EXPECT_EQ(k.GetValue(), "4");
  EXPECT_EQ(k.GetKludgeString(), "\x01" "FMPT 4");
}

TEST(Kludge, LineEndsInValuesCannotStartNewLines) {
  TKludge k("REPLYADDR:", "");
  // CR and LF in a value become blanks, so the kludge stays on one line; a ^A inside the value is
  // kept as it is.
  k.SetValue("a@b\rAREA:EVIL\n\x01INTL 1:1/1 2:2/2");
  EXPECT_EQ(k.GetKludgeString(), "\x01REPLYADDR: a@b AREA:EVIL \x01INTL 1:1/1 2:2/2");
}

struct ImportRow {
  const char* label;
  std::string text;
  std::vector<std::pair<std::string, std::string>> kludges;
  std::string exported;
};

TEST(Kludges, ImportAndExport) {
  // A CR right before ^A adds an empty kludge, while CR LF counts as a single separator. Export
  // leaves out kludges with empty values and ends each line with CR. A NUL ends the block, and
  // 8-bit bytes pass through unchanged.
  const ImportRow rows[] = {
      {"^A separated", "\x01MSGID: 2:5020/1 abcd\x01PID: Marlgate",
       {{"MSGID:", "2:5020/1 abcd"}, {"PID:", "Marlgate"}},
       "\x01MSGID: 2:5020/1 abcd\r\x01PID: Marlgate\r"},
      {"CR between ^A lines gives an empty kludge", "\x01MSGID: 2:5020/1 abcd\r\x01PID: Marlgate",
       {{"MSGID:", "2:5020/1 abcd"}, {"", ""}, {"PID:", "Marlgate"}},
       "\x01MSGID: 2:5020/1 abcd\r\x01PID: Marlgate\r"},
      {"LF and CR LF", "FMPT 4\nTOPT 2\r\nINTL 2:5020/1 2:5020/9999",
       {{"FMPT", "4"}, {"TOPT", "2"}, {"INTL", "2:5020/1 2:5020/9999"}},
       "\x01" "FMPT 4\r\x01TOPT 2\r\x01INTL 2:5020/1 2:5020/9999\r"},
      {"area line first", "AREA: SU.TEST\x01MSGID: 1:2/3 1",
       {{"AREA:", "SU.TEST"}, {"MSGID:", "1:2/3 1"}}, "AREA:SU.TEST\r\x01MSGID: 1:2/3 1\r"},
      {"blank text", " \r\n\x01 ", {}, ""},
      {"valueless kludges are skipped", "\x01NOVALUE\x01" "CHRS: CP866 2",
       {{"NOVALUE", ""}, {"CHRS:", "CP866 2"}}, "\x01" "CHRS: CP866 2\r"},
      {"NUL ends the block", std::string("\x01PID: a\x01TID: b\0\x01MSGID: c", 23),
       {{"PID:", "a"}, {"TID:", "b"}}, "\x01PID: a\r\x01TID: b\r"},
      {"8-bit values pass through", "\x01REPLYADDR: \x8f\xe0\xa8\xa2\xa5\xe2",
       {{"REPLYADDR:", "\x8f\xe0\xa8\xa2\xa5\xe2"}}, "\x01REPLYADDR: \x8f\xe0\xa8\xa2\xa5\xe2\r"},
  };
  for (const auto& r : rows) {
    TKludges k(r.text);
    ASSERT_EQ(k.Count(), r.kludges.size()) << r.label;
    for (std::size_t i = 0; i < k.Count(); ++i) {
      EXPECT_EQ(k[i].GetName(), r.kludges[i].first) << r.label << " #" << i;
      EXPECT_EQ(k[i].GetValue(), r.kludges[i].second) << r.label << " #" << i;
    }
    EXPECT_EQ(k.Export(), r.exported) << r.label;
    std::ostringstream stream;
    k.SaveToStream(stream);
    EXPECT_EQ(stream.str(), r.exported) << r.label;
    // The AREA: line has no blank after its colon, so it would come back as a
    // valueless name; every other export imports back unchanged.
    if (r.exported.find("AREA:") == std::string::npos) {
      EXPECT_EQ(TKludges(r.exported).Export(), r.exported) << r.label << ": export imports back";
    }
  }
}

TEST(Kludges, ImportReplacesThePreviousList) {
  TKludges k("\x01PID: one");
  // Import drops the previous list before reading.
  k.Import("\x01TID: two");
  ASSERT_EQ(k.Count(), 1u);
  EXPECT_EQ(k[0].GetName(), "TID:");
}

TEST(Kludges, KludgeByNameAppendsEmptyKludgeWhenAbsent) {
  TKludges k("\x01MSGID: 2:5020/1 abcd");
  const std::string before = k.Export();
  // A named accessor for a missing kludge appends an empty REPLY: kludge. Export does not show it
  // because its value is empty.
  EXPECT_EQ(k.GetReply(), "");
  EXPECT_EQ(k.Count(), 2u);
  EXPECT_EQ(k[1].GetName(), "REPLY:");
  EXPECT_EQ(k.Export(), before);
  // A second read finds the appended kludge instead of adding another.
  EXPECT_EQ(k.GetReply(), "");
  EXPECT_EQ(k.Count(), 2u);
  // FindByName returns nullptr and leaves the list unchanged.
  EXPECT_EQ(k.FindByName("TID:"), nullptr);
  EXPECT_EQ(k.Count(), 2u);
}

TEST(Kludges, KludgeByNameIgnoresCaseAndSetsValues) {
  TKludges k("\x01msgid: 2:5020/1 abcd");
  EXPECT_EQ(k.GetMsgId(), "2:5020/1 abcd");
  // Lookup ignores case and surrounding blanks. A new kludge goes to the end under the trimmed
  // name, while an existing one keeps its original spelling.
  k.KludgeByName("  PID:  ").SetValue("Marlgate 0.1");
  EXPECT_EQ(k.GetPID(), "Marlgate 0.1");
  EXPECT_EQ(k.Export(), "\x01msgid: 2:5020/1 abcd\r\x01PID: Marlgate 0.1\r");
}

TEST(Kludges, NamedAccessorsReadTheirKludges) {
  TKludges k(
      "\x01MSGID: a\x01REPLY: b\x01PID: c\x01TID: d\x01RFC-Message-ID: e\x01"
      "RFC-References: f\x01REPLYADDR: g");
  EXPECT_EQ(k.GetMsgId(), "a");
  EXPECT_EQ(k.GetReply(), "b");
  EXPECT_EQ(k.GetPID(), "c");
  EXPECT_EQ(k.GetTID(), "d");
  EXPECT_EQ(k.GetRFC_Message_ID(), "e");
  EXPECT_EQ(k.GetRFC_References(), "f");
  EXPECT_EQ(k.GetReplyAddr(), "g");
  EXPECT_EQ(k.Count(), 7u);
}

TEST(Kludges, DeleteRemovesEveryMatch) {
  TKludges k("\x01Via a\x01via b\x01PID: c\x01VIA d");
  // Delete removes every kludge whose name matches, in any case.
  k.Delete("Via");
  ASSERT_EQ(k.Count(), 1u);
  EXPECT_EQ(k[0].GetName(), "PID:");
  k.Delete("absent");
  EXPECT_EQ(k.Count(), 1u);
  k.Clear();
  EXPECT_EQ(k.Count(), 0u);
}

TEST(Kludges, AddKeepsOrderAndDuplicates) {
  TKludges k;
  k.Add(std::make_unique<TKludge>("Via", "2:5020/1 one"));
  k.Add(std::make_unique<TKludge>("Via", "2:5020/2 two"));
  EXPECT_EQ(k.Export(), "\x01Via 2:5020/1 one\r\x01Via 2:5020/2 two\r");
  // The copy holds its own kludges: clearing the original leaves the copy with two.
  TKludges copy = k;
  k.Clear();
  EXPECT_EQ(copy.Count(), 2u);
}

TEST(Kludges, AbsurdInputStaysDefined) {
  const std::string longValue(1 << 20, 'x');
  // A value of 1 MiB is kept whole.
  TKludges k("\x01MSGID: " + longValue + "\x01PID: p");
  ASSERT_EQ(k.Count(), 2u);
  EXPECT_EQ(k.GetMsgId().size(), longValue.size());
  const std::string controls(300, '\x01');
  TKludges onlyControls(controls);
  // A text of only ^A separators gives no kludges.
  EXPECT_EQ(onlyControls.Count(), 0u);
  TKludges separators("a\x01\x01\x01" "b");
  // "a", two empty pieces and "b" make four kludges. None has a value, so Export writes nothing.
  EXPECT_EQ(separators.Count(), 4u);
  EXPECT_EQ(separators.Export(), "");
}

struct MessageIdRow {
  const char* label;
  std::string msgid;
  std::string messageId;
};

TEST(MessageIds, MSGID2MessageId) {
  const std::string word1100(1100, 'a');
  const MessageIdRow rows[] = {
      {"node", "9:99/999 1a2b3c4d", "<1a2b3c4d@p0.f999.n99.z9.fidonet.org>"},
      {"point", "9:99/999.4 1A2B3C4D", "<1A2B3C4D@p4.f999.n99.z9.fidonet.org>"},
      {"5D keeps its domain", "9:99/999@othernet 1a2b3c4d", "<1a2b3c4d@p0.f999.n99.z9.othernet>"},
      {"internet origin", "user@example.com 42", "<42@user@example.com>"},
      {"empty", "", "<@>"},
      {"no serial", "2:5020/1", "<@p0.f1.n5020.z2.fidonet.org>"},
      {"tabs and extra words", "\t2:5020/1\tdeadbeef extra", "<deadbeef@p0.f1.n5020.z2.fidonet.org>"},
      {"zone 0 is not FTN", "0:5020/1 1", "<1@>"},
      {"leading zeros", "02:05020/0001.00 7", "<7@p0.f1.n5020.z2.fidonet.org>"},
      {"six digits", "2:5020/123456 7", "<7@p0.f123456.n5020.z2.fidonet.org>"},
      {"plain origin saturates too", "2:5020/99999999999 7", "<7@p0.f2147483647.n5020.z2.fidonet.org>"},
      {"text after the point", "2:5020/1.2x 7", "<7@p2.f1.n5020.z2.fidonet.org>"},
      {"3D origin", "2:5020 7", "<7@p0.f0.n5020.z2.fidonet.org>"},
      {"empty point", "2:5020/1. 7", "<7@p0.f1.n5020.z2.fidonet.org>"},
      {"net 0 is not FTN", "2:0/1 7", "<7@>"},
      {"numbers past 32 bits saturate", "99999999999:5020/1 1",
       "<1@p0.f1.n5020.z2147483647.fidonet.org>"},
      {"long serial cut at 1023", "2:5020/1 " + word1100,
       "<" + word1100.substr(0, 1023) + "@p0.f1.n5020.z2.fidonet.org>"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(MSGID2MessageId(r.msgid, DefaultFTNDomain), r.messageId) << r.label;
  // The domain argument replaces the default domain.
  EXPECT_EQ(MSGID2MessageId("2:5020/1 5", "fido.example"), "<5@p0.f1.n5020.z2.fido.example>");
}

TEST(MessageIds, ExtractFTNAddr) {
  // The address must start with a digit and have a nonzero zone and net, and text after the point
  // is ignored. Unlike the binary address form, a zone above 16 bits is kept. The ".5" after the
  // NUL is not read as a point.
  const MessageIdRow rows[] = {
      {"point", "9:99/999.4", "p4.f999.n99.z9.fidonet.org"},
      {"node", "2:5020/9999", "p0.f9999.n5020.z2.fidonet.org"},
      {"3D", "2:5020", "p0.f0.n5020.z2.fidonet.org"},
      {"not a digit first", " 2:5020/1", ""},
      {"name first", "Node 2:5020/1", ""},
      {"zone 0", "0:5020/1", ""},
      {"net 0", "2:0/1", ""},
      {"no net", "2", ""},
      {"empty", "", ""},
      {"trailing text ignored", "2:5020/1.3@fidonet junk", "p3.f1.n5020.z2.fidonet.org"},
      {"huge numbers saturate", "99999999999:5020/1", "p0.f1.n5020.z2147483647.fidonet.org"},
      {"above 16 bits kept", "70000:5020/1", "p0.f1.n5020.z70000.fidonet.org"},
      {"NUL ends nothing special", std::string("2:5020/1\0.5", 11), "p0.f1.n5020.z2.fidonet.org"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(ExtractFTNAddr(r.msgid, DefaultFTNDomain), r.messageId) << r.label;
}

}  // namespace

namespace {

// Random kludge blocks (seeded, so a failure repeats): whatever comes in, the
// export is well-formed lines, one per kludge with a value.
TEST(Kludges, ExportOfArbitraryInputIsWellFormed) {
  // The same generator as in the message test, with another seed, so every round repeats exactly.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
  };
  // The alphabet is rich in separators, blanks, NUL and the letters of "AREA:", so blocks of 0 to
  // 63 characters hit the splitting rules often.
  const char alphabet[] = {'\x01', '\r', '\n', ' ', '\t', '\0', 'A', 'R', 'E', ':', 'x', '\xff'};
  for (int round = 0; round < 2000; ++round) {
    std::string text(next() % 64, '\0');
    for (char& c : text) c = alphabet[next() % sizeof alphabet];
    TKludges k(text);
    std::size_t withValue = 0;
    for (std::size_t i = 0; i < k.Count(); ++i) {
      if (k[i].GetValue().empty()) continue;
      ++withValue;
      // A stored value never holds a CR, LF or NUL.
      EXPECT_EQ(k[i].GetValue().find_first_of(std::string("\r\n\0", 3)), std::string::npos);
    }
    const std::string out = k.Export();
    // Export writes exactly one CR per kludge with a value, and never writes LF or NUL.
    EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '\r')), withValue)
        << "round " << round;
    EXPECT_EQ(out.find('\n'), std::string::npos) << "round " << round;
    EXPECT_EQ(out.find('\0'), std::string::npos) << "round " << round;
  }
}

TEST(KludgeValue, FirstOfTheNameWithoutTheList) {
  // The block holds two TOPT kludges differing in case, a valueless REPLY:, a value with extra
  // blanks, and an INTL after a NUL.
  static constexpr char text[] = "\x01MSGID: 2:5020/1 1a2b\r\x01TOPT 7\r\x01topt 8\r\x01REPLY:\r\x01" "FMPT  3 \0\x01INTL x";
  // sizeof text - 1 keeps the embedded NUL but drops the literal's terminator.
  const std::string block(text, sizeof text - 1);
  struct Row {
    const char* name;
    const char* want;
  } rows[] = {
      {"MSGID:", "2:5020/1 1a2b"}, {"TOPT", "7"}, {"REPLY:", ""}, {"FMPT", "3"},
      {"INTL", ""},  // after the NUL: not part of the block
      {"PID:", ""},
  };
  // KludgeValue returns the first match in any case, trimmed, and reads nothing past the NUL. It
  // gives "" for a missing or valueless kludge.
  for (const auto& r : rows) EXPECT_EQ(KludgeValue(block, r.name), r.want) << r.name;
}

TEST(MailboxName, OnlyLettersAndDigitsStay) {
  // Outer blanks are dropped, and an inner blank becomes '_'.
  EXPECT_EQ(MailboxName("  Vasya Pupkin "), "Vasya_Pupkin");
  // Dots, blanks, apostrophes and hyphens each become one '_', so ". " turns into two of them.
  EXPECT_EQ(MailboxName("A.B. O'Neil-2"), "A_B__O_Neil_2");
  // Each 8-bit byte also becomes one '_'.
  EXPECT_EQ(MailboxName("\x8F\xE0"), "__");
}

}  // namespace
