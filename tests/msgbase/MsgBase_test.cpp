/*
 * Tests the netmail folder reader TMsgBase against a scratch folder of numbered message files made
 * by the stored-message builder. Each test fills a TFolder, opens the base and checks one part of
 * its behaviour: which files become records and in what order, the header fields, the split of the
 * body into kludges and text, deletion into a trash folder, the filter callback and the code-page
 * conversion. The fixture sets a no-op OnTransliterate before SetPath so that strings compare as
 * stored. Every test writes its files before Open.
 */
#include "msgbase/MsgBase.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/gwError.h"
#include "support/StoredMsgBuilder.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using mgtest::TStoredMsg;

// With terminatingNul false the closing NUL is left out, so an empty body gives a file that is
// only the header.
std::string Bytes(const TStoredMsg& m, bool terminatingNul = true) { return mgtest::StoredMsgBytes(m, terminatingNul); }

// Member order matters: Dir is initialised before Path, whose initialiser calls Dir.File, and Base
// is configured in the constructor only after the folder exists.
struct TFolder {
  mgtest::TTempDir Dir;
  std::string Path = Dir.File("netmail");
  TMsgBase Base;

  TFolder() {
    fs::create_directory(Path);
    // A no-op hook keeps every string field and text as the raw stored bytes; the code-page test
    // sets it back to null.
    Base.OnTransliterate = [](TFTNDataSet&, std::string&, bool) {};
    Base.SetPath(Path);
  }
  void Put(const std::string& name, const std::string& bytes) { mgtest::WriteFile(Path + "/" + name, bytes); }
  std::vector<std::string> FileNames() {
    std::vector<std::string> names;
    // Walks the whole set from First, so the cursor ends at Eof. FileName is the eight-digit
    // padded number, so "2.MSG" reads as "00000002".
    for (Base.First(); !Base.Eof(); Base.Next()) names.push_back(Base.FieldByName("FileName").AsString());
    return names;
  }
};

}  // namespace

// Only regular files named *.msg in any case are records; the text file and the folder are
// skipped. Order is numeric, so 10 comes after 3, and MsgNo is the position, 4 for the last of
// four. The test expects GetMsgNo and FindByMsgNom to find nothing here.
TEST(MsgBase, FilesListInNumberOrderWithoutRegardToCase) {
  TFolder f;
  for (const char* name : {"10.msg", "2.MSG", "1.msg", "3.Msg"}) f.Put(name, Bytes({}));
  f.Put("readme.txt", "not a message");
  fs::create_directory(f.Path + "/4.msg");  // a folder is not a message
  f.Base.Open();
  EXPECT_EQ(f.Base.RecordCount(), 4);
  EXPECT_EQ(f.FileNames(), (std::vector<std::string>{"00000001", "00000002", "00000003", "00000010"}));
  f.Base.Last();
  EXPECT_EQ(f.Base.FieldByName("MsgNo").AsInteger(), 4);
  EXPECT_EQ(f.Base.GetMsgNo(0), 0);
  EXPECT_FALSE(f.Base.FindByMsgNom(1));
}

TEST(MsgBase, ExtractFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"00000001.msg", "1.msg"}, {"00000012.msg", "12.msg"}, {"00000000.msg", "0.msg"},
      {"12345678.msg", "12345678.msg"}, {"000000000100.msg", "00100.msg"},
  };
  // The cases agree with dropping at most seven leading zeros: "00000000" keeps one "0", and
  // twelve-digit "000000000100" loses seven and keeps "00100".
  for (const auto& [entry, want] : cases) EXPECT_EQ(TMsgBase::ExtractFileName(entry), want) << entry;
}

TEST(MsgBase, ReadsTheStoredHeader) {
  TFolder f;
  TStoredMsg m;
  // The junk bytes set on the message must not change any header value read below.
  m.Junk = "\x7f\xe9garbage";
  f.Put("5.msg", Bytes(m));
  f.Base.Open();
  auto v = [&](const char* name) { return f.Base.FieldByName(name); };
  EXPECT_EQ(v("From").AsString(), "Sysop");
  EXPECT_EQ(v("To").AsString(), "Ivan Petrov");
  EXPECT_EQ(v("Subj").AsString(), "Netmail");
  EXPECT_EQ(v("FTSC_date").AsString(), "15 Mar 24  13:45:30");
  EXPECT_EQ(v("TimesRead").AsInteger(), 3);
  EXPECT_EQ(v("DestNode").AsInteger(), 9999);
  EXPECT_EQ(v("OrigNode").AsInteger(), 1);
  EXPECT_EQ(v("DestNet").AsInteger(), 5020);
  EXPECT_EQ(v("DestZone").AsInteger(), 2);
  EXPECT_EQ(v("Attr").AsInteger(), 0x0100);
  // MsgNo is the record position (1), while FileName keeps the file's own number 5.
  EXPECT_EQ(v("MsgNo").AsInteger(), 1);
  EXPECT_EQ(v("FileName").AsString(), "00000005");
  // The body plus the closing NUL written by Bytes.
  EXPECT_EQ(v("MsgSize").AsInteger(), static_cast<int>(m.Body.size() + 1));
  // Kludges are the leading ^A lines joined by CR, without the CR that ends the last one; the text
  // starts after that CR.
  EXPECT_EQ(f.Base.Kludges(), "\x01INTL 2:5020/9999 2:5020/1\r\x01MSGID: 2:5020/1 12345678");
  EXPECT_EQ(f.Base.Text(), "Hello\rWorld\r");
}

// The kludge block is only the run of ^A lines at the very start of the body. The CR ending the
// last kludge belongs to neither part, and a ^A line after any text stays text.
TEST(MsgBase, FoundBeginText) {
  struct TCase {
    const char* Label;
    std::string Body;
    std::string WantKludges, WantText;
  };
  const TCase cases[] = {
      {"kludges then text", "\x01INTL 1:2/3 1:2/4\r\x01MSGID: 1:2/4 1\rHello", "\x01INTL 1:2/3 1:2/4\r\x01MSGID: 1:2/4 1", "Hello"},
      {"no kludges", "Hello\rWorld", "", "Hello\rWorld"},
      {"kludges only, no CR", "\x01MSGID: 1:2/4 1", "\x01MSGID: 1:2/4 1", ""},
      {"kludges ending in CR", "\x01MSGID: 1:2/4 1\r", "\x01MSGID: 1:2/4 1", ""},
      {"empty", "", "", ""},
      {"kludge later in the text stays text", "Hi\r\x01Via x\r", "", "Hi\r\x01Via x\r"},
  };
  for (const auto& c : cases) {
    TFolder f;
    TStoredMsg m;
    m.Body = c.Body;
    f.Put("1.msg", Bytes(m));
    f.Base.Open();
    EXPECT_EQ(f.Base.Kludges(), c.WantKludges) << c.Label;
    EXPECT_EQ(f.Base.Text(), c.WantText) << c.Label;
  }
}

// A header-only file has MsgSize 0 and empty parts. A 100-byte file still counts as a record, but
// Next stops on it and the cursor stays on record 1, while MoveTo(3, true) jumps over it.
TEST(MsgBase, HeaderOnlyAndShortFiles) {
  TFolder f;
  TStoredMsg m;
  m.Body.clear();
  f.Put("1.msg", Bytes(m, false));  // exactly 190 bytes
  f.Put("2.msg", std::string(100, 'x'));  // too short to be a message
  f.Put("3.msg", Bytes({}));
  f.Base.Open();
  EXPECT_EQ(f.Base.RecordCount(), 3);
  EXPECT_EQ(f.Base.FieldByName("MsgSize").AsInteger(), 0);
  EXPECT_EQ(f.Base.Kludges(), "");
  EXPECT_EQ(f.Base.Text(), "");
  f.Base.Next();
  EXPECT_TRUE(f.Base.Eof());  // the short file stops the walk
  EXPECT_EQ(f.Base.GetRecNo(), 1);
  f.Base.MoveTo(3, true);
  EXPECT_EQ(f.Base.FieldByName("FileName").AsString(), "00000003");
}

TEST(MsgBase, OpenFailures) {
  TMsgBase base;
  // /dev/null is not a folder, so Open throws EgwError with this message. An existing empty folder
  // opens with no records and Eof set.
  base.SetPath("/dev/null");
  try {
    base.Open();
    ADD_FAILURE();
  } catch (const EgwError& e) {
    EXPECT_STREQ(e.what(), "Unable open base");
  }
  TFolder empty;
  empty.Base.Open();
  EXPECT_EQ(empty.Base.RecordCount(), 0);
  EXPECT_TRUE(empty.Base.Eof());
}

TEST(MsgBase, VanishedFileStopsNavigation) {
  TFolder f;
  for (const char* n : {"1.msg", "2.msg", "3.msg"}) f.Put(n, Bytes({}));
  f.Base.Open();
  // The file is removed after Open. Next then reports Eof and keeps record 1 rather than skipping
  // on to 3.mg.
  fs::remove(f.Path + "/2.msg");
  f.Base.Next();
  EXPECT_TRUE(f.Base.Eof());
  EXPECT_EQ(f.Base.GetRecNo(), 1);
}

TEST(MsgBase, DeleteErasesOrMovesTheFile) {
  struct TCase {
    const char* Label;
    std::string DeletedPath;  // "$" stands for the folder itself
    std::string WantMovedTo;  // "" when erased
  };
  // An empty path erases the file. A missing trash folder is created with its parents. A trash
  // path equal to the folder, with or without a trailing slash, becomes a sibling named folder +
  // ".DEL", and GetDeletedPath then reports that sibling.
  const TCase cases[] = {
      {"no trash: erased", "", ""},
      {"trash folder, created on demand", "trash/deep", "trash/deep/2.msg"},
      {"trash equal to the folder: .DEL sibling", "$", "netmail.DEL/2.msg"},
      {"trash equal to the folder with a slash", "$/", "netmail.DEL/2.msg"},
  };
  for (const auto& c : cases) {
    TFolder f;
    for (const char* n : {"1.msg", "2.msg", "3.msg"}) f.Put(n, Bytes({}));
    // "$" and "$/" expand to the folder path itself.
    std::string trash = c.DeletedPath == "$" ? f.Path : c.DeletedPath == "$/" ? f.Path + "/" : c.DeletedPath;
    // Relative names are placed inside the temporary directory.
    if (!trash.empty() && trash[0] != '/') trash = f.Dir.File(trash);
    f.Base.SetDeletedPath(trash);
    f.Base.Open();
    f.Base.MoveTo(2, true);
    f.Base.Delete();
    EXPECT_FALSE(fs::exists(f.Path + "/2.msg")) << c.Label;
    if (!c.WantMovedTo.empty()) {
      EXPECT_TRUE(fs::exists(f.Dir.File(c.WantMovedTo))) << c.Label;
    }
    EXPECT_EQ(f.Base.RecordCount(), 2) << c.Label;
    // After a delete the following record becomes current and the count drops by one.
    EXPECT_EQ(f.Base.FieldByName("FileName").AsString(), "00000003") << c.Label;  // the next one is current
    if (c.DeletedPath == "$") {
      EXPECT_EQ(f.Base.GetDeletedPath(), f.Path + ".DEL") << c.Label;
    }
  }
}

TEST(MsgBase, DeleteKeepsEveryFileInTheTrashAndKeepsTheRecordWhenItFails) {
  TFolder f;
  f.Put("1.msg", Bytes({}));
  f.Put("2.msg", Bytes({}));
  fs::create_directory(f.Dir.File("trash"));
  mgtest::WriteFile(f.Dir.File("trash/1.msg"), "old");
  // Names already in the trash are kept, so the deleted 1.msg is stored as 1_2.msg. FindFileName
  // compares the short name with case (2.MSG gives 0) and returns the 1-based record number.
  mgtest::WriteFile(f.Dir.File("trash/1_1.msg"), "older");
  f.Base.SetDeletedPath(f.Dir.File("trash"));
  f.Base.Open();
  EXPECT_EQ(f.Base.CurrentFileName(), "1.msg");
  EXPECT_EQ(f.Base.FindFileName("2.msg"), 2);
  EXPECT_EQ(f.Base.FindFileName("2.MSG"), 0);
  f.Base.Delete();
  EXPECT_EQ(mgtest::ReadFile(f.Dir.File("trash/1.msg")), "old");
  EXPECT_EQ(mgtest::ReadFile(f.Dir.File("trash/1_1.msg")), "older");
  EXPECT_EQ(mgtest::ReadFile(f.Dir.File("trash/1_2.msg")), Bytes({}));
  EXPECT_EQ(f.Base.CurrentFileName(), "2.msg");

  mgtest::WriteFile(f.Dir.File("plainfile"), "x");
  // A folder under a plain file cannot be made. Delete then leaves both the file and the record in
  // place.
  f.Base.SetDeletedPath(f.Dir.File("plainfile/sub"));  // cannot be created
  f.Base.First();
  f.Base.Delete();
  EXPECT_EQ(f.Base.RecordCount(), 1);
  EXPECT_TRUE(fs::exists(f.Path + "/2.msg"));
  f.Base.SetDeletedPath("");
  // Deleting the last record leaves an empty set with GetRecNo 0.
  f.Base.Delete();  // the last record goes: the set is empty
  EXPECT_EQ(f.Base.RecordCount(), 0);
  EXPECT_TRUE(f.Base.Eof());
  EXPECT_EQ(f.Base.GetRecNo(), 0);
}

TEST(MsgBase, FilterPicksRecordsOnceAndSwitchingOffBringsThemBack) {
  TFolder f;
  for (int i = 1; i <= 5; ++i) {
    TStoredMsg m;
    m.DestNode = static_cast<std::uint16_t>(i);
    if (i == 4) m.Body = "\x01TOPT 7\rhi\r";
    f.Put(std::to_string(i) + ".msg", Bytes(m));
  }
  f.Put("6.msg", "short");
  int calls = 0;
  // Records pass the filter when DestNode is odd or they carry a TOPT 7 kludge, so 1, 3, 4 and 5
  // pass. The short 6.msg is never handed to the callback.
  f.Base.OnFilterRecord = [&](TFTNDataSet& b, bool& accept) {
    ++calls;
    accept = b.FieldByName("DestNode").AsInteger() % 2 == 1 || b.Kludges().find("TOPT 7") != std::string_view::npos;
  };
  // SetFiltered on a closed base only stores the flag. Once the base is open the callback runs
  // once per readable record, and navigation reuses that result.
  f.Base.SetFiltered(true);  // closed: only recorded
  EXPECT_EQ(calls, 0);
  f.Base.Open();
  f.Base.SetFiltered(true);
  EXPECT_EQ(calls, 5);  // the unreadable file is left out without a call
  EXPECT_EQ(f.FileNames(), (std::vector<std::string>{"00000001", "00000003", "00000004", "00000005"}));
  EXPECT_EQ(calls, 5);  // navigation does not filter again
  // Switching the filter off brings back all six files, the short one included, and puts the
  // cursor on record 1.
  f.Base.SetFiltered(false);
  EXPECT_EQ(f.Base.RecordCount(), 6);
  EXPECT_EQ(f.Base.GetRecNo(), 1);

  f.Base.OnFilterRecord = [](TFTNDataSet&, bool& accept) { accept = false; };
  f.Base.SetFiltered(true);
  EXPECT_EQ(f.Base.RecordCount(), 0);
  EXPECT_TRUE(f.Base.Eof());
  f.Base.SetFiltered(false);
  EXPECT_EQ(f.Base.RecordCount(), 6);
}

TEST(MsgBase, TextsAreConvertedFromTheOemCodePage) {
  TFolder f;
  TStoredMsg m;
  m.To = "\x88\xa2\xa0\xad";                      // CP866 "Иван"
  m.Body = "\x01MSGID: 1:2/3 4\r\x8f\xe0\xa8\xa2\xa5\xe2\r";  // CP866 "Привет"
  f.Put("1.msg", Bytes(m));
  // With OnTransliterate null, From/To-style strings and Text go through the system's OEM to ANSI
  // conversion, while AsBytes still returns the stored bytes.
  f.Base.OnTransliterate = nullptr;  // the system's OEM to ANSI conversion
  f.Base.Open();
  EXPECT_EQ(f.Base.FieldByName("To").AsString(), "\xc8\xe2\xe0\xed");  // CP1251
  EXPECT_EQ(f.Base.Text(), "\xcf\xf0\xe8\xe2\xe5\xf2\r");
  EXPECT_EQ(f.Base.FieldByName("To").AsBytes()[0], 0x88);  // the record keeps the stored bytes
}

namespace {

// The tosser makes the netmail folder with its first message; until then a
// reader sees it empty and leaves no folder of its own behind.
TEST(MsgBase, MissingFolderReadsEmptyAndCreatesNothing) {
  mgtest::TTempDir dir;
  TMsgBase base;
  base.SetPath(dir.File("netmail"));
  base.Open();
  EXPECT_EQ(base.RecordCount(), 0);
  EXPECT_TRUE(base.Eof());
  base.Close();
  // Open and Close on a missing folder must not create it or anything else in the parent
  // directory.
  EXPECT_TRUE(fs::is_empty(dir.Path()));

  mgtest::WriteFile(dir.File("file"), "not a folder");
  TMsgBase notAFolder;
  notAFolder.SetPath(dir.File("file"));
  // A regular file at the path is not read as an empty base; Open throws.
  EXPECT_THROW(notAFolder.Open(), EgwError);
}

}  // namespace
