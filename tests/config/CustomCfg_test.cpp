// The base reader through its simplest descendant (the main settings file):
// tokens, stamps, re-reads, OnRefresh, line pieces and failures.
#include "config/CustomCfg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "base/gwError.h"
#include "config/TextCfg.h"
#include "support/TestSupport.h"

namespace {

using mgtest::TTempDir;
using mgtest::WriteFile;

// Pins a file's modification time, so a test can make two versions that
// differ only in the nanoseconds, or not at all.
void SetMtime(const std::string& path, std::int64_t sec, long nsec) {
  timespec times[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string ErrorOf(TCustomCfg& cfg, const std::string& path) {
  try {
    cfg.SetPath(path);
  } catch (const EgwError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(CfgTokens, GetToSpaceAndQuoted) {
  struct Row {
    const char* label;
    std::string text;
    char quote;
    std::string toSpace;
    std::string quoted;
  } rows[] = {
      {"plain token", "abc def", '"', "abc", "abc"},
      {"tab ends token", "abc\tdef", '"', "abc", "abc"},
      {"line break ends token", "abc\r\n", '"', "abc", "abc"},
      {"empty", "", '"', "", ""},
      {"leading blank gives empty", " abc", '"', "", ""},
      {"quoted with blanks", "\"Guest User\" x", '"', "\"Guest", "Guest User"},
      {"unclosed quote takes rest", "\"Guest User", '"', "\"Guest", "Guest User"},
      {"other quote byte", "'a b' c", '\'', "'a", "a b"},
      {"high bytes are letters", "\xC8\xE2\xE0\xED \xCF", '"', "\xC8\xE2\xE0\xED", "\xC8\xE2\xE0\xED"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(GetToSpace(r.text), r.toSpace) << r.label;
    EXPECT_EQ(GetToSpaceOrQuoted(r.text, r.quote), r.quoted) << r.label;
  }
}

TEST(CustomCfg, RefreshRereadsOnlyAChangedStamp) {
  TTempDir dir;
  const std::string path = dir.File("main.cfg");
  WriteFile(path, "Origin first\n");
  SetMtime(path, 1700000000, 100);
  TTextCfg cfg;
  int refreshes = 0;
  cfg.OnRefresh = [&](TCustomCfg& sender) {
    EXPECT_EQ(&sender, &cfg);
    ++refreshes;
  };
  cfg.SetPath(path);
  EXPECT_EQ(cfg.ParamAsString("Origin"), "first");
  EXPECT_EQ(refreshes, 1);

  // Same size, same inode, same time: the reader cannot tell, so it keeps
  // what it has, and still reports the refresh.
  WriteFile(path, "Origin secnd\n");
  SetMtime(path, 1700000000, 100);
  cfg.Refresh();
  EXPECT_EQ(cfg.ParamAsString("Origin"), "first");
  EXPECT_EQ(refreshes, 2);

  // Two writes within the same second differ in the nanoseconds.
  SetMtime(path, 1700000000, 200);
  cfg.Refresh();
  EXPECT_EQ(cfg.ParamAsString("Origin"), "secnd");
  EXPECT_EQ(refreshes, 3);
}

TEST(CustomCfg, SizeOrInodeChangeAloneIsSeen) {
  TTempDir dir;
  const std::string path = dir.File("main.cfg");
  WriteFile(path, "Origin one\n");
  SetMtime(path, 1700000000, 0);
  TTextCfg cfg;
  cfg.SetPath(path);

  WriteFile(path, "Origin three\n");  // longer, same time
  SetMtime(path, 1700000000, 0);
  cfg.Refresh();
  EXPECT_EQ(cfg.ParamAsString("Origin"), "three");

  // Replaced by rename (the way editors save): same size and time, new inode.
  const std::string tmp = dir.File("main.cfg.new");
  WriteFile(tmp, "Origin seven\n");
  SetMtime(tmp, 1700000000, 0);
  std::filesystem::rename(tmp, path);
  cfg.Refresh();
  EXPECT_EQ(cfg.ParamAsString("Origin"), "seven");
}

TEST(CustomCfg, SetPathSameRefreshesNewForcesRead) {
  TTempDir dir;
  const std::string path = dir.File("a.cfg");
  WriteFile(path, "Origin one\n");
  SetMtime(path, 1700000000, 0);
  TTextCfg cfg;
  cfg.SetPath(path);
  WriteFile(path, "Origin two\n");
  SetMtime(path, 1700000000, 0);
  cfg.SetPath(path);  // same path: an ordinary refresh, stamp unchanged
  EXPECT_EQ(cfg.ParamAsString("Origin"), "one");
  cfg.SetPath(" " + path + " ");  // a new path (trimmed): always read
  EXPECT_EQ(cfg.GetPath(), path);
  EXPECT_EQ(cfg.ParamAsString("Origin"), "two");
  EXPECT_EQ(cfg.GetDrive(), "");
}

TEST(CustomCfg, FailuresRaiseTheirTextAndKeepPreviousContents) {
  TTempDir dir;
  const std::string good = dir.File("good.cfg");
  WriteFile(good, "NNTPPort 119\n");
  TTextCfg cfg;
  cfg.SetPath(good);

  struct Row {
    const char* label;
    std::string path;
    std::string error;
  } rows[] = {
      {"missing file", dir.File("missing.cfg"), "Unable open file '" + dir.File("missing.cfg") + "'"},
      {"missing folder", dir.File("no/such.cfg"), "Unable open file '" + dir.File("no/such.cfg") + "'"},
      {"a folder", dir.Path().string(), "Unable open file '" + dir.Path().string() + "'"},
      {"empty name", "", "Unable open file ''"},
      // Opens and has a stamp, but every read fails (no memory at address 0).
      {"read error", "/proc/self/mem", "Scan file error. Filename: /proc/self/mem"},
  };
  for (const auto& r : rows) {
    int refreshes = 0;
    cfg.OnRefresh = [&](TCustomCfg&) { ++refreshes; };
    EXPECT_EQ(ErrorOf(cfg, r.path), r.error) << r.label;
    EXPECT_EQ(cfg.ParamAsInt("NNTPPort"), 119) << r.label;
    EXPECT_EQ(refreshes, 0) << r.label;
  }
}

TEST(CustomCfg, FailedReadIsRetriedAtTheNextRefresh) {
  TTempDir dir;
  const std::string path = dir.File("main.cfg");
  WriteFile(path, "Origin one\n");
  TTextCfg cfg;
  cfg.SetPath(path);
  std::filesystem::remove(path);
  EXPECT_THROW(cfg.Refresh(), EgwError);
  EXPECT_EQ(cfg.ParamAsString("Origin"), "one");
  WriteFile(path, "Origin two\n");
  cfg.Refresh();
  EXPECT_EQ(cfg.ParamAsString("Origin"), "two");
}

TEST(CustomCfg, LongLinesArriveInPiecesOf4095Bytes) {
  TTempDir dir;
  const std::string path = dir.File("long.cfg");
  const std::string value(5000, 'v');
  // The second piece of the comment starts with a key of its own: each
  // piece is read as a line.
  const std::string comment = "; " + std::string(4093, 'c') + "NNTPPort 25\n";
  WriteFile(path, "Origin " + value + "\n" + comment);
  TTextCfg cfg;
  cfg.SetPath(path);
  ASSERT_EQ(cfg.Lines().size(), 3u);
  EXPECT_EQ(cfg.Lines()[0].size(), TCustomCfg::kLinePiece);
  EXPECT_EQ(cfg.Lines()[1], std::string(5007 - TCustomCfg::kLinePiece, 'V'));
  EXPECT_EQ(cfg.ParamAsInt("NNTPPort"), 25);
}

TEST(CustomCfg, BinaryGarbageIsReadWithoutHarm) {
  TTempDir dir;
  const std::string path = dir.File("garbage.cfg");
  std::mt19937 random(12345);
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(random() & 0xFF);
  bytes += "\nNNTPPort 119\n";
  WriteFile(path, bytes);
  TTextCfg cfg;
  cfg.SetPath(path);
  EXPECT_EQ(cfg.ParamAsInt("NNTPPort"), 119);
  for (const std::string& line : cfg.Lines()) {
    EXPECT_LE(line.size(), TCustomCfg::kLinePiece);
    EXPECT_EQ(line.find('\0'), std::string::npos);
    EXPECT_EQ(line.find(';'), std::string::npos);
  }
}

TEST(CustomCfg, ByteOrderMarkBeforeTheFirstKeyIsDropped) {
  TTempDir dir;
  const std::string path = dir.File("bom.cfg");
  WriteFile(path, "\xEF\xBB\xBFNNTPPort 119\nOrigin \xEF\xBB\xBFx\n");
  TTextCfg cfg;
  cfg.SetPath(path);
  EXPECT_EQ(cfg.ParamAsInt("NNTPPort"), 119);
  EXPECT_EQ(cfg.ParamAsString("Origin"), "\xEF\xBB\xBFx");  // only at the start of the file
}

TEST(CustomCfg, CommentsAndBlankLinesAreDropped) {
  TTempDir dir;
  const std::string path = dir.File("comments.cfg");
  WriteFile(path, "; only a comment\n\n   \t\n   ; indented comment\r\n\x01\x02\n");
  TTextCfg cfg;
  cfg.SetPath(path);
  EXPECT_TRUE(cfg.Lines().empty());
  EXPECT_EQ(cfg.ExistParam("Origin"), 0);
}

}  // namespace
