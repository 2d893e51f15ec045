/*
 * Builds JAM bases on disk with TJamBuilder and reads them back through TJAMBase. The tests cover
 * how header subfields become fields and kludge lines, which index entries count as records, and
 * how lying lengths and offsets stop reading. They also cover which damage fails an open,
 * case-insensitive file names, and that each text passes the transliteration handler once. The
 * last test ties the record counts of several open bases to the files' modification times.
 */
#include "msgbase/JAMBase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "base/gwError.h"
#include "ftn/Kludges.h"
#include "support/JamBuilder.h"
#include "support/TestSupport.h"

using mgtest::JamEcho;
using mgtest::TJamBuilder;
using mgtest::TJamTestMsg;

namespace {

struct TJamFixture {
  mgtest::TTempDir Dir;
  std::string Path = Dir.File("echo");
  TJAMBase Base;

  // Writes the base under stem but always opens "echo", so a different stem tests name resolution.
  // The no-op handler keeps the bytes as stored.
  explicit TJamFixture(TJamBuilder& b, std::string_view stem = "echo") {
    b.WriteBase(Dir.File(stem));
    Base.OnTransliterate = [](TFTNDataSet&, std::string&, bool) {};
    Base.SetPath(Path);
  }
};

// Collects MsgID, the number from the message header, in walk order. The builder numbers messages
// 1, 2, 3 unless a test sets MsgNum.
std::vector<int> ForwardIds(TJAMBase& b) {
  std::vector<int> ids;
  for (b.First(); !b.Eof(); b.Next()) ids.push_back(b.FieldByName("MsgID").AsInteger());
  return ids;
}

std::vector<int> BackwardIds(TJAMBase& b) {
  std::vector<int> ids;
  // Inserting at the front puts the backward walk in forward order, so both lists compare against
  // the same expectation.
  for (b.Last(); !b.Bof(); b.Prior()) ids.insert(ids.begin(), b.FieldByName("MsgID").AsInteger());
  return ids;
}

TJamTestMsg Plain(std::string text) { return JamEcho("A", "B", "S", "", std::move(text)); }

}  // namespace

// Only the tosser creates bases: a reader that made one would leave files of
// its own user where the tosser may not be able to write.
TEST(JAMBase, MissingBaseReadsEmptyAndCreatesNothing) {
  mgtest::TTempDir dir;
  TJAMBase base;
  base.SetPath(dir.File("new"));
  base.Open();
  EXPECT_EQ(base.RecordCount(), 0);
  EXPECT_TRUE(base.Eof());
  EXPECT_EQ(base.GetRecNo(), 0);
  base.Close();
  // Nothing is written, not even on Close.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(JAMBase, SubfieldsBecomeFieldsAndKludges) {
  TJamBuilder b;
  TJamTestMsg m;
  // Subfield ids in use: 0 origin and 1 destination address, 2 sender, 3 receiver, 4 MSGID, 5
  // REPLYID, 6 subject, 7 PID, 2000 a kludge line and 2001 a SEEN-BY line.
  m.Subfields = {
      {0, "2:5020/1.3"},
      {1, "2:5020/9999"},
      {2, std::string(40, 'F')},
      {3, "\x82\xe1\xa5\xac"},  // CP866 "Всем"
      {4, "2:5020/1.3 0badcafe"},
      {5, "2:5020/2 12345678"},  // REPLYID: the REPLY kludge
      {6, "Re: subject"},
      {7, "crashmail 1.7"},
      {2000, "TZUTC: 0300"},
      {2001, "SEEN-BY: 5020/1"},
  };
  m.Text = "Line one\rLine two\r";
  m.DateWritten = 0;
  // One day plus 3661 seconds, which the fields below show as 1970-01-02 01:01:01.
  m.DateReceived = 86400 + 3661;
  m.MsgNum = 77;
  b.Messages = {m};
  TJamFixture fx(b);
  fx.Base.Open();
  ASSERT_EQ(fx.Base.RecordCount(), 1);
  auto f = [&](const char* name) { return fx.Base.FieldByName(name); };
  EXPECT_EQ(f("OrigZone").AsInteger(), 2);
  EXPECT_EQ(f("OrigNet").AsInteger(), 5020);
  EXPECT_EQ(f("OrigNode").AsInteger(), 1);
  EXPECT_EQ(f("OrigPoint").AsInteger(), 3);
  EXPECT_EQ(f("DestNode").AsInteger(), 9999);
  EXPECT_EQ(f("DestPoint").AsInteger(), 0);
  // A 40-character sender is cut to 35.
  EXPECT_EQ(f("From").AsString(), std::string(35, 'F'));
  EXPECT_EQ(f("To").AsString(), "\x82\xe1\xa5\xac");
  EXPECT_EQ(f("Subj").AsString(), "Re: subject");
  EXPECT_EQ(f("MsgID").AsInteger(), 77);
  // MsgNo is the position among records (1), while MsgID is the header's number (77).
  EXPECT_EQ(f("MsgNo").AsInteger(), 1);
  EXPECT_EQ(f("DateWritten").AsString(), "1970-01-01");
  EXPECT_EQ(f("TimeWritten").AsInteger(), 0);
  EXPECT_EQ(f("FTSC_date").AsString(), "01 Jan 70  00:00:00");
  EXPECT_EQ(f("DateArrived").AsString(), "1970-01-02");
  EXPECT_EQ(f("TimeArrived").AsString(), "01:01:01");
  for (const char* zero : {"Attr", "UTC_Offs", "ReplyTo"}) EXPECT_EQ(f(zero).AsInteger(), 0) << zero;
  // The SEEN-BY subfield stays out of the kludge text, and the REPLY line built from REPLYID comes
  // after the others.
  EXPECT_EQ(fx.Base.Kludges(),
            "\x01MSGID: 2:5020/1.3 0badcafe\r\x01PID: crashmail 1.7\r\x01TZUTC: 0300\r"
            "\x01REPLY: 2:5020/2 12345678\r");
  EXPECT_EQ(fx.Base.Text(), "Line one\rLine two\r");
  // Parsing the kludge text back finds the same REPLY and MSGID values.
  TKludges k{std::string(fx.Base.Kludges())};
  EXPECT_EQ(k.GetReply(), "2:5020/2 12345678");
  EXPECT_EQ(k.GetMsgId(), "2:5020/1.3 0badcafe");
}

TEST(JAMBase, FtsKludgeReplyIsKept) {
  TJamBuilder b;
  auto m = Plain("x\r");
  m.Subfields.push_back({2000, "REPLY: 2:5020/2 12345678"});
  m.Subfields.push_back({5, "2:5020/3 87654321"});
  b.Messages = {m};
  TJamFixture fx(b);
  fx.Base.Open();
  // The kludge as written wins over the REPLYID subfield; one REPLY only.
  EXPECT_EQ(fx.Base.Kludges(), "\x01REPLY: 2:5020/2 12345678\r");
}

// Which index entries are records: the deleted bit decides, whatever the CRC says.
TEST(JAMBase, DeletedEntries) {
  struct TCase {
    const char* Label;
    std::function<void(TJamTestMsg&)> Change;
    bool IsRecord;
  };
  const TCase cases[] = {
      {"CRC 0xFFFFFFFF, deleted bit set", [](TJamTestMsg& m) { m.IndexCrc = 0xFFFFFFFF; m.Attr = 0x80000000u; }, false},
      {"CRC 0xFFFFFFFF, deleted bit clear", [](TJamTestMsg& m) { m.IndexCrc = 0xFFFFFFFF; }, true},
      {"ordinary CRC, deleted bit set", [](TJamTestMsg& m) { m.Attr = 0x80000000u; }, false},
      {"deleted entry marked in both fields", [](TJamTestMsg& m) { m.IndexCrc = 0xFFFFFFFF; m.IndexOffset = 0xFFFFFFFF; }, false},
      {"header offset past the end", [](TJamTestMsg& m) { m.IndexOffset = 0x00100000; }, false},
  };
  // Only the second of three messages is changed. It is either a record or skipped, and both walks
  // must agree with RecordCount.
  for (const auto& c : cases) {
    TJamBuilder b;
    b.Messages = {Plain("one\r"), Plain("two\r"), Plain("three\r")};
    c.Change(b.Messages[1]);
    TJamFixture fx(b);
    fx.Base.Open();
    const std::vector<int> want = c.IsRecord ? std::vector<int>{1, 2, 3} : std::vector<int>{1, 3};
    EXPECT_EQ(fx.Base.RecordCount(), static_cast<int>(want.size())) << c.Label;
    EXPECT_EQ(ForwardIds(fx.Base), want) << c.Label;
    EXPECT_EQ(BackwardIds(fx.Base), want) << c.Label;
  }
}

// crashmail 1.7 leaves garbage in the base header's active count once a base
// was opened twice: the walk decides the count.
TEST(JAMBase, RecordCountComesFromTheIndexWalk) {
  // The claimed counts are one far too large, zero, and one too small. The real count is 3, since
  // the third of 4 entries is marked deleted.
  for (std::uint32_t claimed : {938886596u, 0u, 2u}) {
    TJamBuilder b;
    b.ActiveCount = claimed;
    b.Messages = {Plain("1\r"), Plain("2\r"), Plain("3\r"), Plain("4\r")};
    b.Messages[2].Attr = 0x80000000u;
    TJamFixture fx(b);
    fx.Base.Open();
    EXPECT_EQ(fx.Base.RecordCount(), 3) << claimed;
    EXPECT_EQ(ForwardIds(fx.Base), (std::vector<int>{1, 2, 4})) << claimed;
    // GetMsgNo takes a 0-based position among records. Position 2 is the fourth message, numbered
    // 4, and positions 3 or -1 give 0.
    EXPECT_EQ(fx.Base.GetMsgNo(2), 4);
    EXPECT_EQ(fx.Base.GetMsgNo(3), 0);
    EXPECT_EQ(fx.Base.GetMsgNo(-1), 0);
  }
}

TEST(JAMBase, FindByMsgNom) {
  // The numbers are either 10, 20, 30 or the unsorted 10, 5, 30, so the lookup cannot rely on
  // ascending order.
  for (bool ascending : {true, false}) {
    TJamBuilder b;
    b.Messages = {Plain("a\r"), Plain("b\r"), Plain("c\r")};
    b.Messages[0].MsgNum = 10;
    b.Messages[1].MsgNum = ascending ? 20 : 5;
    b.Messages[2].MsgNum = 30;
    TJamFixture fx(b);
    fx.Base.Open();
    fx.Base.Last();
    // A number that is not in the base returns false and leaves the cursor on record 3.
    EXPECT_FALSE(fx.Base.FindByMsgNom(11)) << ascending;
    EXPECT_EQ(fx.Base.GetRecNo(), 3);
    ASSERT_TRUE(fx.Base.FindByMsgNom(ascending ? 20 : 5));
    EXPECT_EQ(fx.Base.GetRecNo(), 2);
    EXPECT_EQ(fx.Base.Text(), "b\r");
    ASSERT_TRUE(fx.Base.FindByMsgNom(10));
    EXPECT_EQ(fx.Base.Text(), "a\r");
  }
}

// Lengths and offsets that lie: the message is not read (navigation stops
// before it) or its subfield processing ends; never a read out of bounds.
TEST(JAMBase, DamagedMessages) {
  struct TCase {
    const char* Label;
    std::function<void(TJamTestMsg&)> Damage;
    std::vector<int> WantForward;
  };
  const TCase cases[] = {
      {"subfield block past the end of file", [](TJamTestMsg& m) { m.SubLenOverride = 0x00FFFFFF; }, {1}},
      {"subfield block of 4 GB", [](TJamTestMsg& m) { m.SubLenOverride = 0xFFFFFFFF; }, {1}},
      {"text past the end of the text file", [](TJamTestMsg& m) { m.TextLenOverride = 100000; }, {1}},
      {"text offset past the end", [](TJamTestMsg& m) { m.TextOffsetOverride = 0xFFFFFFF0; }, {1}},
      {"text of 4 GB", [](TJamTestMsg& m) { m.TextLenOverride = 0xFFFFFFFF; }, {1}},
  };
  // The second of three messages is damaged in each case, with offsets and lengths near the 32-bit
  // limit among them. RecordCount still counts it, but the forward walk ends on record 1; a strict
  // move to it throws, while record 3 still reads.
  for (const auto& c : cases) {
    TJamBuilder b;
    b.Messages = {Plain("one\r"), Plain("two\r"), Plain("three\r")};
    c.Damage(b.Messages[1]);
    TJamFixture fx(b);
    fx.Base.Open();
    EXPECT_EQ(fx.Base.RecordCount(), 3) << c.Label;
    EXPECT_EQ(ForwardIds(fx.Base), c.WantForward) << c.Label;
    EXPECT_EQ(fx.Base.GetRecNo(), 1) << c.Label;
    EXPECT_THROW(fx.Base.MoveTo(2, true), EgwError) << c.Label;
    fx.Base.MoveTo(3, true);
    EXPECT_EQ(fx.Base.Text(), "three\r") << c.Label;
  }
}

TEST(JAMBase, SubfieldRunningPastItsBlockEndsTheProcessing) {
  TJamBuilder b;
  TJamTestMsg m;
  // The receiver subfield claims 5000 bytes, more than its block holds. The sender before it
  // stays, the receiver and the subject after it are dropped, and the text is still read.
  m.Subfields = {{2, "Sender"}, {3, "Receiver", 5000}, {6, "never seen"}};
  m.Text = "body\r";
  b.Messages = {m};
  TJamFixture fx(b);
  fx.Base.Open();
  ASSERT_EQ(fx.Base.RecordCount(), 1);
  EXPECT_EQ(fx.Base.FieldByName("From").AsString(), "Sender");
  EXPECT_EQ(fx.Base.FieldByName("To").AsString(), "");
  EXPECT_EQ(fx.Base.FieldByName("Subj").AsString(), "");
  EXPECT_EQ(fx.Base.Text(), "body\r");
}

TEST(JAMBase, UnreadableBaseFailsTheOpen) {
  struct TCase {
    const char* Label;
    std::function<void(mgtest::TTempDir&)> Damage;
  };
  const TCase cases[] = {
      {"base header cut short", [](mgtest::TTempDir& d) { mgtest::WriteFile(d.File("echo.jhr"), std::string(500, 'J')); }},
      {"no index file", [](mgtest::TTempDir& d) { std::filesystem::remove(d.File("echo.jdx")); }},
      {"no header file", [](mgtest::TTempDir& d) { std::filesystem::remove(d.File("echo.jhr")); }},
  };
  // Each case damages a good base after it is written: the .jhr is cut short, or the .jdx or .jhr
  // is removed. Open throws and leaves the base inactive.
  for (const auto& c : cases) {
    TJamBuilder b;
    b.Messages = {Plain("x\r")};
    TJamFixture fx(b);
    c.Damage(fx.Dir);
    try {
      fx.Base.Open();
      ADD_FAILURE() << c.Label;
    } catch (const EgwError& e) {
      EXPECT_STREQ(e.what(), "Unable open base") << c.Label;
    }
    EXPECT_FALSE(fx.Base.GetActive()) << c.Label;
  }
}

TEST(JAMBase, BaseInAMissingFolderReadsEmpty) {
  TJAMBase base;
  // A missing folder counts as an empty base rather than a failed open, and no folder is created.
  base.SetPath("/nonexistent-dir/echo");
  base.Open();
  EXPECT_EQ(base.RecordCount(), 0);
  EXPECT_FALSE(std::filesystem::exists("/nonexistent-dir"));
}

TEST(JAMBase, FileNamesMatchWithoutRegardToCase) {
  TJamBuilder b;
  b.Messages = {Plain("x\r")};
  // Files written as ECHO.* are found through the lower-case path, and no lower-case file is made
  // beside them.
  TJamFixture fx(b, "ECHO");
  fx.Base.Open();
  EXPECT_EQ(fx.Base.RecordCount(), 1);
  EXPECT_EQ(fx.Base.Text(), "x\r");
  EXPECT_FALSE(std::filesystem::exists(fx.Dir.File("echo.jdt")));
}

// Every text a caller gets has been converted exactly once: memo texts when
// the message is read, text fields each time they are read.
TEST(JAMBase, TransliterationHappensExactlyOnce) {
  TJamBuilder b;
  b.Messages = {JamEcho("abc", "xyz", "sub", "2:5020/1 1", "text\r")};
  TJamFixture fx(b);
  int calls = 0;
  // The handler shifts each lower-case letter from a to y up by one, so "text" becomes "ufyu" and
  // "abc" becomes "bcd". A second pass would give "vgzv" or "cde".
  fx.Base.OnTransliterate = [&](TFTNDataSet& sender, std::string& text, bool toOEM) {
    EXPECT_EQ(&sender, &fx.Base);
    EXPECT_FALSE(toOEM);
    ++calls;
    for (auto& c : text)
      if (c >= 'a' && c < 'z') ++c;  // not idempotent: a second pass would show
  };
  fx.Base.Open();
  // Opening reads the first message and converts its kludges and its text once each.
  EXPECT_EQ(calls, 2);  // kludges and text
  EXPECT_EQ(fx.Base.Text(), "ufyu\r");
  EXPECT_EQ(fx.Base.Kludges(), "\x01MSGID: 2:5020/1 1\r");  // no lower-case letters to shift
  // Two reads of From both give "bcd", because each read converts the stored bytes afresh rather
  // than the last result.
  EXPECT_EQ(fx.Base.FieldByName("From").AsString(), "bcd");
  EXPECT_EQ(fx.Base.FieldByName("From").AsString(), "bcd");
  EXPECT_EQ(fx.Base.FieldByName("Text").AsString(), "ufyu\r");
  const int before = calls;
  // The date text also goes through the handler, one call per read.
  EXPECT_EQ(fx.Base.FieldByName("FTSC_date").AsString().size(), 19u);
  EXPECT_EQ(calls, before + 1);
  auto raw = fx.Base.FieldByName("From").AsBytes();  // the record keeps the stored bytes
  // The raw field is 36 bytes wide and holds the stored bytes.
  EXPECT_EQ(raw.size(), 36u);
}

namespace {

// Sets the modification time of each JAM file that exists to `ago` minutes back, giving the base a
// known age.
void Settle(const std::string& stem, std::chrono::minutes ago) {
  for (const char* ext : {".jhr", ".jdx", ".jdt", ".jlr"})
    if (std::filesystem::exists(stem + ext))
      std::filesystem::last_write_time(stem + ext, std::filesystem::file_time_type::clock::now() - ago);
}

// Sessions reading one version of a base share its index; the tosser's next
// version is read afresh, while a session that opened the old one keeps it.
TEST(JAMBase, SessionsShareTheIndexOfOneVersion) {
  TJamBuilder b;
  b.Messages = {Plain("1\r"), Plain("2\r"), Plain("3\r")};
  TJamFixture fx(b);
  // Version one is dated an hour back before two bases open it.
  Settle(fx.Path, std::chrono::minutes(60));
  fx.Base.Open();
  TJAMBase second;
  second.SetPath(fx.Path);
  second.Open();
  EXPECT_EQ(second.RecordCount(), 3);

  b.Messages.push_back(Plain("4\r"));
  b.WriteBase(fx.Path);
  // The rewrite is dated half an hour back, which makes it newer than version one.
  Settle(fx.Path, std::chrono::minutes(30));
  TJAMBase third;
  third.SetPath(fx.Path);
  third.Open();
  EXPECT_EQ(third.RecordCount(), 4);
  EXPECT_EQ(ForwardIds(third), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(fx.Base.RecordCount(), 3) << "an open base keeps the version it opened";

  // Written a moment ago: read for the one session, whatever it shares.
  b.Messages.push_back(Plain("5\r"));
  // This version is not settled, so its time is the moment of writing.
  b.WriteBase(fx.Path);
  TJAMBase fresh;
  fresh.SetPath(fx.Path);
  fresh.Open();
  EXPECT_EQ(fresh.RecordCount(), 5);
}

}  // namespace
