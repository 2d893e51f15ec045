/*
 * Tests the base dump command. Before each test the fixture writes a three-message Squish base and
 * a one-message JAM base into a temporary folder. Each test then calls RunDumpBase with
 * command-line words and checks the exit code and substrings of its output and error text. The
 * arguments are the options, the base type, the base path without extension and optional first and
 * last record numbers.
 */
#include "app/mgDumpBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "support/JamBuilder.h"
#include "support/SquishWriter.h"
#include "support/TestSupport.h"

namespace {

struct TRun {
  int Code;
  std::string Out;
  std::string Err;
};

// Runs the command in-process with fresh streams, so each call sees only its own output.
TRun Dump(std::vector<std::string> args) {
  std::ostringstream out, err;
  int code = RunDumpBase(args, out, err);
  return {code, out.str(), err.str()};
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class DumpBase : public ::testing::Test {
protected:
  mgtest::TTempDir Dir;
  // Paths without extension: the writers add the file extensions, as the .sqd and .sqi names in
  // the last test show.
  std::string Squish = Dir.File("area");
  std::string Jam = Dir.File("echo");

  void SetUp() override {
    mgtest::TSquishWriter w;
    for (int i = 1; i <= 3; ++i) {
      mgtest::TSquishTestMsg m;
      m.From = "\x88\xa2\xa0\xad";  // CP866 "Иван"
      m.Subj = "Subject " + std::to_string(i);
      m.Control = "\x01MSGID: 2:5020/1 " + std::to_string(i) + "\x01PID: test";
      // 9 bytes plus 11 bytes gives the 20 bytes and two CR-ended lines the counts expect. The
      // backslash is there to test how --text escapes it.
      m.Text = "line one\rline \\ two\r";
      // Message ids of 10, 20 and 30 keep a record's position apart from its id, so record 2 shows
      // MsgID 20.
      m.UMsgId = static_cast<std::uint32_t>(10 * i);
      w.Messages.push_back(m);
    }
    w.WriteBase(Squish);
    mgtest::TJamBuilder b;
    b.Messages = {mgtest::JamEcho("Petr", "All", "Hi", "2:5020/2 ab", "text\r")};
    b.WriteBase(Jam);
  }
};

}  // namespace

TEST_F(DumpBase, PrintsEveryRecordWithFieldsKludgesAndCounts) {
  auto r = Dump({"squish", Squish});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(Has(r.Out, "(3 records)"));
  EXPECT_TRUE(Has(r.Out, "Record: 3\n"));
  EXPECT_TRUE(Has(r.Out, "  MsgID: 20\n"));
  EXPECT_TRUE(Has(r.Out, "  Subj: Subject 2\n"));
  EXPECT_TRUE(Has(r.Out, "  Kludge: MSGID: 2:5020/1 2\n  Kludge: PID: test\n"));
  EXPECT_TRUE(Has(r.Out, "  TextBytes: 20\n  TextLines: 2\n"));
  // Text lines are printed only with --text.
  EXPECT_FALSE(Has(r.Out, "  | line one"));
  EXPECT_TRUE(Has(Dump({"jam", Jam}).Out, "  Kludge: MSGID: 2:5020/2 ab\n"));
}

TEST_F(DumpBase, CharsetsAndText) {
  struct TCase {
    const char* Label;
    std::vector<std::string> Args;
    std::string Want;
  };
  // By default names are converted to KOI8-R; "ansi" picks another charset and "none" prints the
  // stored bytes. With --text a backslash is printed as \x5c, so it cannot be mistaken for an
  // escape.
  const TCase cases[] = {
      {"KOI8-R by default", {"squish", Squish}, "  From: \xe9\xd7\xc1\xce\n"},
      {"ANSI", {"--charset", "ansi", "squish", Squish}, "  From: \xc8\xe2\xe0\xed\n"},
      {"as stored", {"--charset=none", "squish", Squish}, "  From: \x88\xa2\xa0\xad\n"},
      {"text lines, backslash escaped", {"--text", "squish", Squish}, "  | line one\n  | line \\x5c two\n"},
  };
  for (const auto& c : cases) {
    auto r = Dump(c.Args);
    EXPECT_EQ(r.Code, 0) << c.Label << r.Err;
    EXPECT_TRUE(Has(r.Out, c.Want)) << c.Label << "\n" << r.Out;
  }
}

TEST_F(DumpBase, Ranges) {
  struct TCase {
    const char* Label;
    std::vector<std::string> Range;
    std::vector<int> Want;
  };
  // A single number dumps from that record to the end, and two numbers form an inclusive range. A
  // last number past the end is cut to the end. A first number past the end shows nothing and
  // still exits with 0.
  const TCase cases[] = {
      {"all", {}, {1, 2, 3}},
      {"from FIRST on", {"2"}, {2, 3}},
      {"one", {"2", "2"}, {2}},
      {"from to", {"2", "3"}, {2, 3}},
      {"past the end", {"2", "9"}, {2, 3}},
      {"nothing there", {"5"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"squish", Squish};
    args.insert(args.end(), c.Range.begin(), c.Range.end());
    auto r = Dump(args);
    EXPECT_EQ(r.Code, 0) << c.Label << r.Err;
    std::vector<int> shown;
    for (int n = 1; n <= 3; ++n)
      if (Has(r.Out, "Record: " + std::to_string(n) + "\n")) shown.push_back(n);
    EXPECT_EQ(shown, c.Want) << c.Label;
  }
}

TEST_F(DumpBase, Refusals) {
  struct TCase {
    const char* Label;
    std::vector<std::string> Args;
    int Code;
    std::string Err;
  };
  // Bad usage (no arguments, an unknown type or charset, record number 0) exits with 2; a base
  // that cannot be opened exits with 1.
  const TCase cases[] = {
      {"no arguments", {}, 2, "usage:"},
      {"unknown type", {"hudson", Squish}, 2, "unknown base type 'hudson'"},
      {"unknown charset", {"--charset", "ebcdic", "squish", Squish}, 2, "unknown charset 'ebcdic'"},
      {"bad record number", {"squish", Squish, "0"}, 2, "record numbers"},
      {"missing base", {"jam", Dir.File("nothing")}, 1, "no jam base at"},
      {"not a folder", {"msg", "/dev/null"}, 1, "Unable open base"},
  };
  for (const auto& c : cases) {
    auto r = Dump(c.Args);
    EXPECT_EQ(r.Code, c.Code) << c.Label;
    EXPECT_TRUE(Has(r.Err, c.Err)) << c.Label << ": " << r.Err;
  }
  // Looking for a missing JAM base must not create any of its files.
  EXPECT_FALSE(std::filesystem::exists(Dir.File("nothing.jdt")));  // looking creates nothing
}

TEST_F(DumpBase, UnreadableRecordIsReported) {
  mgtest::TSquishWriter w;
  w.Messages.resize(2);
  // The overridden length on the second frame makes record 2 unreadable. The dump still prints
  // record 1, reports record 2 on the error stream and exits with 1.
  w.Messages[1].MsgLenOverride = 0x00FFFFFF;
  // Build only assembles the bytes, so the .sqd and .sqi files are written here by hand.
  w.Build();
  mgtest::WriteFile(Squish + ".sqd", w.Sqd);
  mgtest::WriteFile(Squish + ".sqi", w.Sqi);
  auto r = Dump({"squish", Squish});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(Has(r.Err, "record 2 cannot be read")) << r.Err;
  EXPECT_TRUE(Has(r.Out, "Record: 1\n"));
}
