/*
 * Drives TFTNDataSet through TFakeBase, an in-memory subclass whose ReadMsg fills record i with
 * values made from i and fails for the indexes listed in Unreadable. The dataset calls ReadMsg as
 * the cursor moves and serves the laid-out fields through FieldByName. The tests check cursor
 * positions with Bof/Eof, MoveTo, typed field reads, the closed state, the default text conversion
 * and the date helpers.
 */
#include "msgbase/FTNDataSet.h"

#include <gtest/gtest.h>

#include <set>

#include "base/gwError.h"

namespace {

// LayOutFields computes each field's Offset at compile time. ReadMsg writes at those offsets, and
// GetRecordSize is their total.
constexpr auto FakeFields = LayOutFields(std::array<TField_Info, 5>{{
    {"Name", TFieldKind::fkString, 10},
    {"Number", TFieldKind::fkInteger, 0},
    {"Small", TFieldKind::fkSmallint, 0},
    {"Kludges", TFieldKind::fkMemo, 0},
    {"Text", TFieldKind::fkMemo, 0},
}});

// An in-memory format: record i holds "msg<i>"; listed indexes cannot be read.
class TFakeBase : public TFTNDataSet {
public:
  int Count = 0;
  std::set<int> Unreadable;
  int Reads = 0;

protected:
  bool ReadMsg(int index, TMsgRecord& r) override {
    ++Reads;
    if (Unreadable.count(index)) return false;
    // Reset sizes the record before the Put calls, and the Name field takes at most 10 bytes.
    r.Reset(GetRecordSize());
    r.PutText(FakeFields[0].Offset, 10, "msg" + std::to_string(index));
    r.PutI32(FakeFields[1].Offset, 100 + index);
    r.PutI16(FakeFields[2].Offset, -5);
    r.KludgeText = "\x01K " + std::to_string(index);
    r.MsgText = "text " + std::to_string(index);
    // Memo texts go through the dataset's conversion here, once per read.
    TranslateMemos(r);
    return true;
  }
  std::span<const TField_Info> GetFieldsInfo() const override { return FakeFields; }
  std::size_t GetRecordSize() const override { return static_cast<std::size_t>(FieldsSize(FakeFields)); }
  int GetRecordCount() const override { return Count; }
  void InternalOpen() override {}
  void InternalClose() override {}
};

// Record numbers start at 1 and 0 means none, so an empty or closed base shows "0 bof eof".
std::string Cursor(TFakeBase& b) {
  return std::to_string(b.GetRecNo()) + (b.Bof() ? " bof" : "") + (b.Eof() ? " eof" : "");
}

}  // namespace

TEST(FTNDataSet, EmptyBase) {
  TFakeBase b;
  b.Open();
  EXPECT_EQ(Cursor(b), "0 bof eof");
  // Moves on an empty base leave the cursor where it is, and fields read as empty or zero.
  b.Next();
  EXPECT_EQ(Cursor(b), "0 bof eof");
  b.Last();
  EXPECT_EQ(Cursor(b), "0 bof eof");
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.FieldByName("Text").AsString(), "");
  EXPECT_EQ(b.FieldByName("Number").AsInteger(), 0);
  EXPECT_EQ(b.Text(), "");
}

// Cursor after each step, as the gateways' loops rely on it.
TEST(FTNDataSet, Navigation) {
  struct TCase {
    const char* Label;
    std::set<int> Unreadable;
    std::vector<std::pair<char, std::string>> Steps;  // F first, L last, N next, P prior
  };
  const TCase cases[] = {
      {"walk forward", {}, {{'F', "1 bof"}, {'N', "2"}, {'N', "3"}, {'N', "3 eof"}, {'N', "3 eof"}}},
      {"walk backward", {}, {{'L', "3 eof"}, {'P', "2"}, {'P', "1"}, {'P', "1 bof"}, {'P', "1 bof"}}},
      {"turn around at the end", {}, {{'L', "3 eof"}, {'N', "3 eof"}, {'P', "2"}, {'N', "3"}}},
      {"unreadable middle stops next", {1}, {{'F', "1 bof"}, {'N', "1 eof"}, {'P', "1 bof"}}},
      {"unreadable middle stops prior", {1}, {{'L', "3 eof"}, {'P', "3 bof"}}},
      {"unreadable first", {0}, {{'F', "0 bof eof"}, {'L', "3 eof"}, {'P', "2"}, {'P', "2 bof"}}},
  };
  // Unreadable holds 0-based indexes, so {1} is record 2. An unreadable record ends a walk in that
  // direction, leaving the cursor on the last good record with Eof or Bof set, rather than being
  // skipped. With index 0 unreadable, First finds nothing, yet Last and Prior still reach records
  // 3 and 2.
  for (const auto& c : cases) {
    TFakeBase b;
    b.Count = 3;
    b.Unreadable = c.Unreadable;
    b.Open();
    for (const auto& [step, want] : c.Steps) {
      if (step == 'F') b.First();
      if (step == 'L') b.Last();
      if (step == 'N') b.Next();
      if (step == 'P') b.Prior();
      EXPECT_EQ(Cursor(b), want) << c.Label << " after " << step;
    }
  }
}

TEST(FTNDataSet, MoveTo) {
  TFakeBase b;
  b.Count = 5;
  // Index 2 is record 3. Record 4 holds index 3, hence "msg3".
  b.Unreadable = {2};
  b.Open();
  b.MoveTo(4, true);
  EXPECT_EQ(b.FieldByName("Name").AsString(), "msg3");
  try {
    // A strict MoveTo to an unreadable record throws and leaves record 4 shown.
    b.MoveTo(3, true);
    ADD_FAILURE();
  } catch (const EgwError& e) {
    EXPECT_STREQ(e.what(), "Record not found");
  }
  EXPECT_EQ(b.GetRecNo(), 4);  // the record shown stays
  b.Next();
  EXPECT_EQ(b.GetRecNo(), 5);
  b.MoveTo(3, false);  // the nearest readable one: the next
  EXPECT_EQ(b.GetRecNo(), 4);
  // When not strict, a number past the end lands on the last record, 5. Strict calls with 99 or 0
  // throw.
  b.MoveTo(99, false);
  EXPECT_EQ(b.GetRecNo(), 5);
  EXPECT_THROW(b.MoveTo(99, true), EgwError);
  EXPECT_THROW(b.MoveTo(0, true), EgwError);
}

TEST(FTNDataSet, TypedFields) {
  TFakeBase b;
  b.Count = 2;
  // A no-op handler leaves the texts unconverted.
  b.OnTransliterate = [](TFTNDataSet&, std::string&, bool) {};
  b.Open();
  // Open shows record 1, so Next reads index 1: Name is "msg1" and Number is 100 + 1 = 101.
  b.Next();
  EXPECT_EQ(b.FieldByName("name").AsString(), "msg1");  // names without regard to case
  EXPECT_EQ(b.FieldByName("Number").AsInteger(), 101);
  EXPECT_EQ(b.FieldByName("Number").AsString(), "101");
  EXPECT_EQ(b.FieldByName("Small").AsInteger(), -5);
  EXPECT_EQ(b.FieldByName("Kludges").AsString(), "\x01K 1");
  EXPECT_EQ(b.FieldByName("Text").AsString(), "text 1");
  EXPECT_EQ(b.Kludges(), "\x01K 1");
  try {
    b.FieldByName("Nope");
    ADD_FAILURE();
  } catch (const EgwError& e) {
    EXPECT_STREQ(e.what(), "Field 'Nope' not found");
  }
  // A text field cannot be read as an integer.
  EXPECT_THROW(b.FieldByName("Name").AsInteger(), EgwError);
}

TEST(FTNDataSet, ClosedBase) {
  TFakeBase b;
  b.Count = 2;
  // A closed base reports 0 records, whatever its format would give.
  EXPECT_EQ(b.RecordCount(), 0);
  b.SetPath("/a");
  b.Open();
  EXPECT_EQ(b.RecordCount(), 2);
  // The path cannot change while the base is open, so the old path stays.
  EXPECT_THROW(b.SetPath("/b"), EgwError);
  EXPECT_EQ(b.GetBasePath(), "/a");
  b.Close();
  EXPECT_EQ(b.RecordCount(), 0);
  EXPECT_EQ(Cursor(b), "0 bof eof");
  b.SetPath("/b");
  EXPECT_EQ(b.GetBasePath(), "/b");
}

TEST(FTNDataSet, DefaultConversionIsOemToAnsi) {
  TFakeBase b;
  std::string s = "\x8f\xe0\xa8\xa2\xa5\xe2";
  // With no OnTransliterate set, Translate with false converts one way and with true converts
  // back, restoring the first bytes exactly.
  b.Translate(s, false);
  EXPECT_EQ(s, "\xcf\xf0\xe8\xe2\xe5\xf2");
  b.Translate(s, true);
  EXPECT_EQ(s, "\x8f\xe0\xa8\xa2\xa5\xe2");
  bool sawToOem = false;
  // Once set, the handler replaces the built-in conversion and receives the direction flag.
  b.OnTransliterate = [&](TFTNDataSet&, std::string& t, bool toOEM) {
    sawToOem = toOEM;
    t = "event";
  };
  b.Translate(s, true);
  EXPECT_EQ(s, "event");
  EXPECT_TRUE(sawToOem);
}

TEST(FTNDataSet, DateHelpers) {
  std::int32_t d = 0, t = 0;
  // EncodeTimeStamp yields a day number and a time. 1970-01-01 gives UnixEpochDay, and 0001-01-01
  // gives day 1.
  ASSERT_TRUE(EncodeTimeStamp(1970, 1, 1, 0, 0, 0, d, t));
  EXPECT_EQ(d, UnixEpochDay);
  ASSERT_TRUE(EncodeTimeStamp(2024, 12, 31, 23, 5, 9, d, t));
  // The FTSC text uses a two-digit year and two spaces before the time.
  EXPECT_EQ(FTSCDateText(d, t), "31 Dec 24  23:05:09");
  // The time is read as UTC: 2024-12-31 starts at 1735603200, and adding 23*3600 + 5*60 + 9 =
  // 83109 seconds gives 1735686309.
  EXPECT_EQ(TimeStampToUnix(d, t), 1735686309);
  ASSERT_TRUE(EncodeTimeStamp(1, 1, 1, 0, 0, 0, d, t));
  EXPECT_EQ(d, 1);
  // 2023 is not a leap year and minute 60 is out of range, so both calls return false.
  EXPECT_FALSE(EncodeTimeStamp(2023, 2, 29, 0, 0, 0, d, t));
  EXPECT_FALSE(EncodeTimeStamp(2024, 1, 1, 0, 60, 0, d, t));
}
