/*
 * Tests TSquishBase, the reader for a base stored as a .sqd data file with a .sqi index, against
 * files that TSquishWriter makes in a scratch directory. The writer's knobs give the shapes real
 * bases take (gaps, slack, free frames, short or padded indexes) and damaged length fields. Each
 * test checks the record count, field values, forward and backward walks and FindByMsgNom, and
 * that damage ends reading without a crash. TSquishFixture runs Build before writing both files,
 * sets the identity transliteration, and points the base at the stem without extension. SetPath is
 * accepted only while the base is closed.
 */
#include "msgbase/SquishBase.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/gwError.h"
#include "ftn/Kludges.h"
#include "support/SquishWriter.h"
#include "support/TestSupport.h"

using mgtest::TSquishTestMsg;
using mgtest::TSquishWriter;

namespace {

// Tests read bytes as stored unless they say otherwise.
void Identity(TFTNDataSet&, std::string&, bool) {}

struct TSquishFixture {
  mgtest::TTempDir Dir;
  std::string Path = Dir.File("area");
  TSquishBase Base;

  // Build must run before Sqd and Sqi are read. The file names may be given in another case to
  // test lookup.
  explicit TSquishFixture(TSquishWriter& w, std::string_view sqd = "area.sqd", std::string_view sqi = "area.sqi") {
    w.Build();
    mgtest::WriteFile(Dir.File(sqd), w.Sqd);
    mgtest::WriteFile(Dir.File(sqi), w.Sqi);
    Base.OnTransliterate = Identity;
    Base.SetPath(Path);
  }
};

// Leaving id empty lets the writer number the message. In the "UMSGIDs with holes" case an unset
// id follows the previous one, 10 then 11.
TSquishTestMsg Msg(std::string text, std::optional<std::uint32_t> id = {}) {
  TSquishTestMsg m;
  m.Text = std::move(text);
  m.UMsgId = id;
  return m;
}

std::vector<int> MsgIdsForward(TSquishBase& b) {
  std::vector<int> ids;
  for (b.First(); !b.Eof(); b.Next()) ids.push_back(b.FieldByName("MsgID").AsInteger());
  return ids;
}

std::vector<int> MsgIdsBackward(TSquishBase& b) {
  std::vector<int> ids;
  // Walks from Last with Prior and inserts at the front, so a correct backward walk yields the
  // same list as the forward one.
  for (b.Last(); !b.Bof(); b.Prior()) ids.insert(ids.begin(), b.FieldByName("MsgID").AsInteger());
  return ids;
}

}  // namespace

// Only the tosser creates bases: a reader that made one would leave files of
// its own user where the tosser may not be able to write.
TEST(SquishBase, MissingBaseReadsEmptyAndCreatesNothing) {
  mgtest::TTempDir dir;
  TSquishWriter writer;
  writer.Messages.push_back({});
  writer.Build();
  mgtest::WriteFile(dir.File("noindex.sqd"), writer.Sqd);
  // "new" has neither file, and "noindex" has data but no index. Both open as an empty set with
  // Bof, Eof and record 0.
  for (const char* name : {"new", "noindex"}) {
    TSquishBase base;
    base.SetPath(dir.File(name));
    base.Open();
    EXPECT_EQ(base.RecordCount(), 0) << name;
    EXPECT_TRUE(base.Eof()) << name;
    EXPECT_TRUE(base.Bof()) << name;
    EXPECT_EQ(base.GetRecNo(), 0) << name;
    base.Close();
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    files.push_back(entry.path().filename().string());
  // Only the data file the test wrote remains; the reader made no index and no base.
  EXPECT_EQ(files, std::vector<std::string>{"noindex.sqd"});
}

TEST(SquishBase, ReadsEveryField) {
  TSquishWriter w;
  TSquishTestMsg m;
  m.Attr = 0x0102;
  m.From = "Ivan Petrov";
  m.To = "All";
  m.Subj = "\x8f\xe0\xa8\xa2\xa5\xe2";  // CP866 "Привет"
  m.Orig = {2, 5020, 1, 3};
  m.Dest = {2, 5020, 9999, 7};
  m.WrittenDate = mgtest::DosDate(2024, 3, 15);
  m.WrittenTime = mgtest::DosTime(13, 45, 30);
  m.ArrivedDate = mgtest::DosDate(2024, 3, 16);
  m.ArrivedTime = mgtest::DosTime(1, 2, 4);
  m.UtcOffs = -180;
  m.ReplyTo = 41;
  m.Replies[0] = 43;
  m.FtscDate = "15 Mar 24  13:45:30";
  m.Control = "\x01MSGID: 2:5020/1.3 12345678\x01PID: Test 1";
  m.Text = "Hello\rWorld\r";
  m.UMsgId = 42;
  w.Messages = {m};
  TSquishFixture fx(w);
  fx.Base.Open();
  ASSERT_EQ(fx.Base.RecordCount(), 1);
  auto f = [&](const char* name) { return fx.Base.FieldByName(name); };
  EXPECT_EQ(f("Attr").AsInteger(), 0x0102);
  EXPECT_EQ(f("From").AsString(), "Ivan Petrov");
  EXPECT_EQ(f("To").AsString(), "All");
  EXPECT_EQ(f("Subj").AsString(), m.Subj);
  EXPECT_EQ(f("OrigZone").AsInteger(), 2);
  EXPECT_EQ(f("OrigNet").AsInteger(), 5020);
  EXPECT_EQ(f("OrigNode").AsInteger(), 1);
  EXPECT_EQ(f("OrigPoint").AsInteger(), 3);
  EXPECT_EQ(f("DestNode").AsInteger(), 9999);
  EXPECT_EQ(f("DestPoint").AsInteger(), 7);
  EXPECT_EQ(f("DateWritten").AsString(), "2024-03-15");
  // TimeWritten reads as milliseconds since midnight: 13:45:30 gives 49530 s, so 49530000.
  // DateWritten and DateArrived read as ISO date strings, and TimeArrived as hh:mm:ss.
  EXPECT_EQ(f("TimeWritten").AsInteger(), (13 * 3600 + 45 * 60 + 30) * 1000);
  EXPECT_EQ(f("DateArrived").AsString(), "2024-03-16");
  EXPECT_EQ(f("TimeArrived").AsString(), "01:02:04");
  EXPECT_EQ(f("UTC_Offs").AsInteger(), -180);
  EXPECT_EQ(f("ReplyTo").AsInteger(), 41);
  EXPECT_EQ(f("Replies").AsBytes()[0], 43);
  EXPECT_EQ(f("FTSC_date").AsString(), "15 Mar 24  13:45:30");
  // MsgNo is the 1-based position, while MsgID is the stored UMSGID.
  EXPECT_EQ(f("MsgNo").AsInteger(), 1);
  EXPECT_EQ(f("MsgID").AsInteger(), 42);
  // Control is stored with no CR between kludges, each starting with ^A, and TKludges parses that
  // joined form.
  EXPECT_EQ(fx.Base.Kludges(), m.Control);  // ^A-joined, as Squish tossers store them
  TKludges k{std::string(fx.Base.Kludges())};
  EXPECT_EQ(k.GetMsgId(), "2:5020/1.3 12345678");
  EXPECT_EQ(k.GetPID(), "Test 1");
  EXPECT_EQ(fx.Base.Text(), "Hello\rWorld\r");
  EXPECT_EQ(f("Text").AsString(), "Hello\rWorld\r");
  // GetMsgNo maps a 0-based record to its UMSGID and gives 0 past the end.
  EXPECT_EQ(fx.Base.GetMsgNo(0), 42);
  EXPECT_EQ(fx.Base.GetMsgNo(1), 0);
}

TEST(SquishBase, LongNamesAreCutToTheirFieldSize) {
  TSquishWriter w;
  TSquishTestMsg m;
  // With no NUL in the fixed 36- and 72-byte fields, the reader keeps one byte fewer: 35 and 71.
  m.From = std::string(36, 'F');  // no NUL inside the 36 bytes
  m.Subj = std::string(72, 'S');
  w.Messages = {m};
  TSquishFixture fx(w);
  fx.Base.Open();
  EXPECT_EQ(fx.Base.FieldByName("From").AsString(), std::string(35, 'F'));
  EXPECT_EQ(fx.Base.FieldByName("Subj").AsString(), std::string(71, 'S'));
}

TEST(SquishBase, DosStamps) {
  struct TCase {
    const char* Label;
    std::uint16_t Date, Time;
    std::int32_t WantDate, WantTime;
  };
  std::int32_t d2000 = 0, t = 0;
  ASSERT_TRUE(EncodeTimeStamp(2000, 2, 29, 0, 0, 0, d2000, t));
  // The dates use DOS packing: years since 1980 from bit 9, month from bit 5, day in the low bits.
  // Any impossible date or time part (month 13, Feb 30, hour 25) zeroes both DateWritten and
  // TimeWritten, while the leap day of 2000 is kept.
  const TCase cases[] = {
      {"all zero bits", 0, 0, 0, 0},
      {"leap day", mgtest::DosDate(2000, 2, 29), mgtest::DosTime(23, 59, 58), d2000, (23 * 3600 + 59 * 60 + 58) * 1000},
      {"month 13", static_cast<std::uint16_t>((20 << 9) | (13 << 5) | 1), 0, 0, 0},
      {"Feb 30", mgtest::DosDate(2001, 2, 30), 0, 0, 0},
      {"hour 25", mgtest::DosDate(2001, 1, 1), mgtest::DosTime(25, 0, 0), 0, 0},
  };
  for (const auto& c : cases) {
    TSquishWriter w;
    TSquishTestMsg m;
    m.WrittenDate = c.Date;
    m.WrittenTime = c.Time;
    w.Messages = {m};
    TSquishFixture fx(w);
    fx.Base.Open();
    EXPECT_EQ(fx.Base.FieldByName("DateWritten").AsInteger(), c.WantDate) << c.Label;
    EXPECT_EQ(fx.Base.FieldByName("TimeWritten").AsInteger(), c.WantTime) << c.Label;
  }
}

// Shapes that bases kept by real tossers take.
TEST(SquishBase, RealBaseShapes) {
  struct TCase {
    const char* Label;
    std::function<void(TSquishWriter&)> Shape;
    std::vector<int> WantIds;
  };
  // Frame gaps, slack and a free frame in the chain do not change what is read. The count is the
  // smaller of the header count and the live index entries. Filler entries after the live ones are
  // skipped.
  const TCase cases[] = {
      {"plain", [](TSquishWriter&) {}, {1, 2, 3, 4}},
      {"gaps between frames", [](TSquishWriter& w) { w.GapBetweenFrames = 333; }, {1, 2, 3, 4}},
      {"slack inside frames", [](TSquishWriter& w) { w.FrameSlack = 50; }, {1, 2, 3, 4}},
      {"free frame in the chain", [](TSquishWriter& w) { w.FreeFrameAfter = 1; }, {1, 2, 3, 4}},
      {"UMSGIDs with holes",
       [](TSquishWriter& w) {
         // Message 3 is unset, so the writer gives it 11, one past message 2.
         w.Messages[1].UMsgId = 10;
         w.Messages[3].UMsgId = 500;
       },
       {1, 10, 11, 500}},
      {"index shorter than the header's count", [](TSquishWriter& w) { w.IndexEntriesWritten = 2; }, {1, 2}},
      {"filler entries after the live ones",
       [](TSquishWriter& w) { w.ExtraIndexEntries = {{0, 0xFFFFFFFF, 0}, {0, 0, 0}}; },
       {1, 2, 3, 4}},
      {"header count below the index", [](TSquishWriter& w) { w.HeaderCount = 3; }, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    TSquishWriter w;
    w.Messages = {Msg("one\r"), Msg("two\r"), Msg("three\r"), Msg("four\r")};
    c.Shape(w);
    TSquishFixture fx(w);
    fx.Base.Open();
    EXPECT_EQ(fx.Base.RecordCount(), static_cast<int>(c.WantIds.size())) << c.Label;
    EXPECT_EQ(MsgIdsForward(fx.Base), c.WantIds) << c.Label;
    EXPECT_EQ(MsgIdsBackward(fx.Base), c.WantIds) << c.Label;
    for (std::size_t i = 0; i < c.WantIds.size(); ++i) {
      // Each UMSGID is found, moves the cursor to its 1-based position and reads that message's
      // text.
      ASSERT_TRUE(fx.Base.FindByMsgNom(c.WantIds[i])) << c.Label;
      EXPECT_EQ(fx.Base.GetRecNo(), static_cast<int>(i) + 1) << c.Label;
      EXPECT_EQ(fx.Base.Text(), w.Messages[i].Text) << c.Label;
    }
  }
}

TEST(SquishBase, FindByMsgNomOfAMissingNumberKeepsTheCursor) {
  for (bool ascending : {true, false}) {
    TSquishWriter w;
    // UMSGID 6 is absent in both the ascending 5,7,9 and the unsorted 5,3,9 orders. The failed
    // search must leave the cursor on record 2.
    w.Messages = {Msg("a\r", 5), Msg("b\r", ascending ? 7 : 3), Msg("c\r", 9)};
    TSquishFixture fx(w);
    fx.Base.Open();
    fx.Base.Next();
    ASSERT_EQ(fx.Base.GetRecNo(), 2);
    EXPECT_FALSE(fx.Base.FindByMsgNom(6)) << ascending;
    EXPECT_EQ(fx.Base.GetRecNo(), 2);
    EXPECT_TRUE(fx.Base.FindByMsgNom(9));
    EXPECT_EQ(fx.Base.GetRecNo(), 3);
    EXPECT_TRUE(fx.Base.FindByMsgNom(5));
    EXPECT_EQ(fx.Base.GetRecNo(), 1);
  }
}

// Damage that must never crash or read out of bounds: the message is not read
// and navigation stops before it, or the text reads empty.
TEST(SquishBase, DamagedFrames) {
  struct TCase {
    const char* Label;
    std::function<void(TSquishWriter&)> Damage;
    std::vector<int> WantForward;  // MsgIDs reached by First/Next
    std::string WantText2;         // text of message 2 when readable
  };
  // Lengths that run past the end of the file make message 2 unreadable, so the walk ends on 1 and
  // MoveTo(2) throws. Lengths that are inconsistent but inside the file leave the message
  // navigable with empty text. The extra index entry past the end is dropped once HeaderCount
  // admits it.
  const TCase cases[] = {
      {"message length past the end of file",
       [](TSquishWriter& w) { w.Messages[1].MsgLenOverride = 0x7FFFFFF0; }, {1}, ""},
      {"control length past the end of file",
       [](TSquishWriter& w) { w.Messages[1].CtrlLenOverride = 0x00FFFFFF; }, {1}, ""},
      {"message length below the header: empty text",
       [](TSquishWriter& w) { w.Messages[1].MsgLenOverride = 10; }, {1, 2, 3}, ""},
      {"control length above the message length: empty text",
       [](TSquishWriter& w) {
         w.Messages[1].MsgLenOverride = 238 + 4;
         w.Messages[1].CtrlLenOverride = 4;
       },
       {1, 2, 3}, ""},
      {"index entry pointing past the end",
       [](TSquishWriter& w) { w.ExtraIndexEntries = {{0x7FFFFFFF, 99, 0}}; w.HeaderCount = 4; }, {1, 2, 3}, "two\r"},
      {"frame header size field nonsense",
       [](TSquishWriter& w) { w.FrameHeaderSizeField = 0xFFFF; }, {1, 2, 3}, "two\r"},
  };
  for (const auto& c : cases) {
    TSquishWriter w;
    w.Messages = {Msg("one\r"), Msg("two\r"), Msg("three\r")};
    c.Damage(w);
    TSquishFixture fx(w);
    fx.Base.Open();
    EXPECT_EQ(MsgIdsForward(fx.Base), c.WantForward) << c.Label;
    if (c.WantForward.size() >= 2) {
      fx.Base.MoveTo(2, true);
      EXPECT_EQ(fx.Base.Text(), c.WantText2) << c.Label;
    } else {
      // The walk stops on the last readable record instead of moving past the damaged one.
      EXPECT_EQ(fx.Base.GetRecNo(), 1) << c.Label;  // stayed on the last readable one
      EXPECT_THROW(fx.Base.MoveTo(2, true), EgwError) << c.Label;
    }
  }
}

TEST(SquishBase, UnreadableBaseFailsTheOpen) {
  struct TCase {
    const char* Label;
    std::string Sqd;
  };
  const TCase cases[] = {
      {"short header", std::string(100, '\0')},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    mgtest::TTempDir dir;
    mgtest::WriteFile(dir.File("a.sqd"), c.Sqd);
    mgtest::WriteFile(dir.File("a.sqi"), "");
    TSquishBase base;
    base.SetPath(dir.File("a"));
    try {
      base.Open();
      ADD_FAILURE() << c.Label;
    } catch (const EgwError& e) {
      EXPECT_STREQ(e.what(), "Unable open base") << c.Label;
    }
    // After a failed Open the base must not report itself active.
    EXPECT_FALSE(base.GetActive()) << c.Label;
  }
}

TEST(SquishBase, FileNamesMatchWithoutRegardToCase) {
  TSquishWriter w;
  w.Messages = {Msg("x\r")};
  TSquishFixture fx(w, "AREA.SQD", "Area.Sqi");
  fx.Base.Open();
  EXPECT_EQ(fx.Base.RecordCount(), 1);
  // Both files are found in another case, and no lower-case file is created beside them.
  EXPECT_FALSE(std::filesystem::exists(fx.Dir.File("area.sqd")));  // nothing created beside them
  EXPECT_EQ(fx.Base.Text(), "x\r");
}

TEST(SquishBase, PathCannotChangeWhileOpen) {
  TSquishWriter w;
  w.Messages = {Msg("x\r")};
  TSquishFixture fx(w);
  fx.Base.Open();
  try {
    // SetPath on an open base throws and keeps the old path. After Close it is accepted, and
    // SqdName appends .sqd to the stem.
    fx.Base.SetPath("/elsewhere");
    ADD_FAILURE();
  } catch (const EgwError& e) {
    EXPECT_STREQ(e.what(), "Unable change path in Active state");
  }
  EXPECT_EQ(fx.Base.GetBasePath(), fx.Path);
  fx.Base.Close();
  fx.Base.SetPath("/elsewhere");
  EXPECT_EQ(fx.Base.SqdName(), "/elsewhere.sqd");
}

// The tosser appends while a session reads: a message added after the open
// is not in the set, and what was there reads on.
TEST(SquishBase, KeepsReadingWhileTheFileGrows) {
  TSquishWriter w;
  w.Messages = {Msg("one\r"), Msg("two\r")};
  TSquishFixture fx(w);
  fx.Base.Open();
  auto more = w.Sqd;
  // Bytes appended to the data file after Open do not add records, and the messages that were
  // there still read.
  more.resize(more.size() + 5000, 'z');
  mgtest::WriteFile(fx.Dir.File("area.sqd"), more);
  fx.Base.Next();
  EXPECT_EQ(fx.Base.Text(), "two\r");
  EXPECT_EQ(fx.Base.RecordCount(), 2);
}
