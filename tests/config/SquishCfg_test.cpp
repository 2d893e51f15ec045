/*
 * Checks TSquishCfg in two ways. ParseArea is tried on single area lines. Whole files are read,
 * where keywords sort areas into echo, net, local, bad and dupe slots, and EchoAreaDefaults apply
 * to later echo lines. Include lines pull in other files relative to the including one, and
 * cycles, missing files and too deep nesting raise errors. Refresh re-reads everything, including
 * a change in an included file alone.
 */
#include "config/SquishCfg.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/gwError.h"
#include "support/TestSupport.h"

namespace {

// group holds a letter's byte or a number, with 0 meaning none.
struct AreaRow {
  const char* label;
  std::string line;
  std::string tag, path, description;
  int baseType;
  int group;
  bool passthrough;
};

// The rows show BaseType 0 with no format flag, 2 for '-$' and 3 for '-j'. '-b' names squish, jam
// or msg in any case, and any other name leaves 0. A 'Passthrough' path empties the path, while
// '-0' and '-pass' keep it. The description defaults to the tag. '-d' takes a quoted or one-word
// text, and '-$n' counts only in lower case.
TEST(SquishCfg, AreaLinesTable) {
  const AreaRow rows[] = {
      {"example", "EchoArea LOCAL.CHAT /fido/sq/chat -$ -$gA -$n\"General chat\"\n", "LOCAL.CHAT",
       "/fido/sq/chat", "General chat", 2, 'A', false},
      {"passthrough path", "EchoArea TAG Passthrough\n", "TAG", "", "TAG", 0, 0, true},
      {"passthrough any case", "EchoArea TAG PASSTHROUGH -$\n", "TAG", "", "TAG", 2, 0, true},
      {"-0 keeps path", "EchoArea TAG /x -0\n", "TAG", "/x", "TAG", 0, 0, true},
      {"no format flag", "EchoArea TAG /x\n", "TAG", "/x", "TAG", 0, 0, false},
      {"jam", "EchoArea TAG /x -j\n", "TAG", "/x", "TAG", 3, 0, false},
      {"-b squish", "EchoArea TAG /x -b squish\n", "TAG", "/x", "TAG", 2, 0, false},
      {"-b jam", "EchoArea TAG /x -b Jam\n", "TAG", "/x", "TAG", 3, 0, false},
      {"-b msg", "EchoArea TAG /x -b Msg\n", "TAG", "/x", "TAG", 1, 0, false},
      {"-b any case", "EchoArea TAG /x -b sQUISH\n", "TAG", "/x", "TAG", 2, 0, false},
      {"-b other format", "EchoArea TAG /x -b Hudson\n", "TAG", "/x", "TAG", 0, 0, false},
      {"-d quoted with blanks", "EchoArea RU.FIDO /x -b Jam -d \"Russian FidoNet\" -g R\n",
       "RU.FIDO", "/x", "Russian FidoNet", 3, 'R', false},
      {"-d one word", "EchoArea TAG /x -d Chat -$\n", "TAG", "/x", "Chat", 2, 0, false},
      {"-d quoted keeps flags inside", "EchoArea TAG /x -d \"a -j b\"\n", "TAG", "/x", "a -j b",
       0, 0, false},
      {"-d without text", "EchoArea TAG /x -d\n", "TAG", "/x", "TAG", 0, 0, false},
      {"-pass", "EchoArea TAG /x -pass\n", "TAG", "/x", "TAG", 0, 0, true},
      {"fidoconfig flags with values ignored",
       "EchoArea TAG /x -b Jam -dupeCheck move -dupeHistory 11 -a 2:5020/1 -p 14 2:5020/2\n",
       "TAG", "/x", "TAG", 3, 0, false},
      {"group number", "EchoArea TAG /x -$g#12\n", "TAG", "/x", "TAG", 0, 12, false},
      {"group number three digits only", "EchoArea TAG /x -$g#1234\n", "TAG", "/x", "TAG", 0, 123,
       false},
      {"group letter kept as written", "EchoArea TAG /x -$gb\n", "TAG", "/x", "TAG", 0, 'b', false},
      {"group flag any case", "EchoArea TAG /x -$Gc\n", "TAG", "/x", "TAG", 0, 'c', false},
      {"-g next token", "EchoArea TAG /x -g Zed\n", "TAG", "/x", "TAG", 0, 'Z', false},
      {"-$n case-sensitive", "EchoArea TAG /x -$N\"Ignored\"\n", "TAG", "/x", "TAG", 0, 0, false},
      {"unquoted description", "EchoArea TAG /x -$nChat\n", "TAG", "/x", "Chat", 0, 0, false},
      {"unclosed description", "EchoArea TAG /x -$n\"Chat here\r\n", "TAG", "/x", "Chat here", 0,
       0, false},
      {"bang separates flags", "EchoArea TAG /x -$!-$gQ\n", "TAG", "/x", "TAG", 2, 'Q', false},
      {"foreign flags ignored", "EchoArea TAG /x -p2:5020/1 -$m500 2:5020/2 -$\n", "TAG", "/x",
       "TAG", 2, 0, false},
      {"quoted foreign flag with blanks", "EchoArea TAG /x -x\"a -j b\" -$\n", "TAG", "/x", "TAG", 2,
       0, false},
      {"cyrillic tag and path unquoted",
       "EchoArea \xD0\xD3.\xD7\xC0\xD2 /fido/\xF7\xE0\xF2 -$\n", "\xD0\xD3.\xD7\xC0\xD2",
       "/fido/\xF7\xE0\xF2", "\xD0\xD3.\xD7\xC0\xD2", 2, 0, false},
      {"keyword only", "EchoArea\n", "", "", "", 0, 0, false},
      {"windows path kept as written", "EchoArea TAG FIDO\\AREA\n", "TAG", "FIDO\\AREA", "TAG", 0,
       0, false},
  };
  // One reader serves all rows: ParseArea gets the line itself, and the reader is never given a
  // path here.
  TSquishCfg cfg;
  for (const auto& r : rows) {
    // Group flags: '-$g' takes its letter as written or, after '#', at most three digits, so #1234
    // gives 123. '-g' takes the first byte of the next token, so 'Zed' gives 'Z'. '!' splits flags
    // inside a token. Flags outside the set are skipped together with their values, quoted blanks
    // included, so a '-j' inside quotes changes nothing.
    TAreaInfo a = cfg.ParseArea(r.line);
    EXPECT_EQ(a.Tag, r.tag) << r.label;
    EXPECT_EQ(a.Path, r.path) << r.label;
    EXPECT_EQ(a.Description, r.description) << r.label;
    EXPECT_EQ(a.BaseType, r.baseType) << r.label;
    EXPECT_EQ(a.Group, r.group) << r.label;
    EXPECT_EQ(a.Passthrough, r.passthrough) << r.label;
  }
}

// Only whole keywords count, so 'EchoAreaX' and 'AreaTwo' give no area. Tags are lowered, and
// BAD2's description, which defaults to its tag, is lowered with it. The second BadArea replaces
// the first with all its fields, so the type is 0 rather than the first one's '-$'.
TEST(SquishCfg, FileFillsTheListsByKeyword) {
  mgtest::TTempDir dir;
  const std::string path = dir.File("areas.bbs");
  mgtest::WriteFile(path,
                    "; Squish areas\n"
                    "NetArea NETMAIL /fido/net\n"
                    "EchoArea Local.Chat /fido/chat -$ ; comment\n"
                    "EchoAreaX MORE /fido/more -j\n"
                    "LocalArea PRIV /fido/priv\n"
                    "BadArea BAD1 /fido/bad1 -$ -$n\"old bad\"\n"
                    "BadArea BAD2 /fido/bad2\n"
                    "DupeArea DUPES /fido/dupes\n"
                    "Origin not an area\n"
                    "AreaTwo X /y\n");
  TSquishCfg cfg;
  cfg.SetTagLowerCase(true);
  cfg.SetPath(path);
  // A keyword is a whole word: "EchoAreaX" is some other tosser's line.
  ASSERT_EQ(cfg.EchoAreas().size(), 1u);
  EXPECT_EQ(cfg.EchoAreas()[0].Tag, "local.chat");
  ASSERT_EQ(cfg.NetAreas().size(), 1u);
  EXPECT_EQ(cfg.NetAreas()[0].Path, "/fido/net");
  ASSERT_EQ(cfg.LocalAreas().size(), 1u);
  // The last BADAREA line wins, nothing of the first stays.
  EXPECT_EQ(cfg.BadArea().Tag, "bad2");
  EXPECT_EQ(cfg.BadArea().Description, "bad2");
  EXPECT_EQ(cfg.BadArea().BaseType, 0);
  EXPECT_EQ(cfg.DupeArea().Path, "/fido/dupes");

  // A re-read replaces everything; a failed one keeps it all.
  mgtest::WriteFile(path, "EchoArea ONLY /fido/only -$\n");
  cfg.Refresh();
  ASSERT_EQ(cfg.EchoAreas().size(), 1u);
  EXPECT_TRUE(cfg.NetAreas().empty());
  EXPECT_EQ(cfg.BadArea().Tag, "");
  std::filesystem::remove(path);
  EXPECT_THROW(cfg.Refresh(), EgwError);
  ASSERT_EQ(cfg.EchoAreas().size(), 1u);
  EXPECT_EQ(cfg.EchoAreas()[0].Tag, "only");
}

struct FileRow {
  const char* label;
  std::string text;
  std::string echo;  // "TAG:type:group:passthrough" of each echo area, blank-separated
  std::string net;   // tags
  std::string skipped;  // "line:reason" of each skipped line, "|"-separated
};

// A zero group prints '-', and any other group prints its byte.
std::string EchoSummary(const TCustomAreasCfg& cfg) {
  std::string out;
  for (const TAreaInfo& a : cfg.EchoAreas())
    out += (out.empty() ? "" : " ") + a.Tag + ":" + std::to_string(a.BaseType) + ":" +
           (a.Group ? std::string(1, static_cast<char>(a.Group)) : "-") + ":" +
           (a.Passthrough ? "p" : "b");
  return out;
}

std::string NetSummary(const TCustomAreasCfg& cfg) {
  std::string out;
  for (const TAreaInfo& a : cfg.NetAreas()) out += (out.empty() ? "" : " ") + a.Tag;
  return out;
}

std::string SkippedSummary(const TCustomAreasCfg& cfg) {
  std::string out;
  for (const TSkippedLine& l : cfg.SkippedLines())
    out += (out.empty() ? "" : "|") + std::to_string(l.Line) + ":" + l.Reason;
  return out;
}

// EchoAreaDefaults gives no area and applies only to echo lines after it, with their own flags
// winning: C keeps '-b Msg' and '-g Y'. OFF clears the defaults, and a leading path word such as
// Passthrough still counts. NetmailArea and NetArea both fill NetAreas, and longer keywords are
// other lines. A bare 'EchoArea' is skipped for lacking a tag, and a tag alone for lacking a path,
// with blank lines counting in the numbering.
TEST(SquishCfg, KeywordsAndDefaultsTable) {
  const FileRow rows[] = {
      {"defaults line is no area",
       "EchoAreaDefaults -b Squish -dupeCheck move\nEchoArea A /a\n", "A:2:-:b", "", ""},
      {"defaults apply to the echo lines after them",
       "EchoArea A /a\nEchoAreaDefaults -b Jam -g X\nEchoArea B /b\nEchoArea C /c -b Msg -g Y\n",
       "A:0:-:b B:3:X:b C:1:Y:b", "", ""},
      {"defaults off", "EchoAreaDefaults -b Jam\nEchoAreaDefaults OFF\nEchoArea A /a\n",
       "A:0:-:b", "", ""},
      {"defaults passthrough", "EchoAreaDefaults -pass\nEchoArea A /a\n", "A:0:-:p", "", ""},
      {"defaults with a leading path word",
       "EchoAreaDefaults Passthrough -g Q\nEchoArea A /a\n", "A:0:Q:p", "", ""},
      {"defaults leave other lists alone",
       "EchoAreaDefaults -b Jam\nNetmailArea NET /n\n", "", "NET", ""},
      {"keywords any case", "ECHOAREA A /a\nnetmailarea N1 /n1\nNetArea N2 /n2\n", "A:0:-:b",
       "N1 N2", ""},
      {"longer words are other lines",
       "EchoAreas A /a\nNetAreaX N /n\nLocalAreaMask L /l\nEchoArea B /b\n", "B:0:-:b", "", ""},
      {"area lines that give no area",
       "EchoArea\nEchoArea TAG\n\nEchoArea OK Passthrough\n", "OK:0:-:p", "",
       "1:no area tag|2:no base path"},
  };
  mgtest::TTempDir dir;
  const std::string path = dir.File("areas.bbs");
  for (const auto& r : rows) {
    mgtest::WriteFile(path, r.text);
    // A new reader per row, so no defaults or skipped lines carry over.
    TSquishCfg cfg;
    cfg.SetPath(path);
    EXPECT_EQ(EchoSummary(cfg), r.echo) << r.label;
    EXPECT_EQ(NetSummary(cfg), r.net) << r.label;
    EXPECT_EQ(SkippedSummary(cfg), r.skipped) << r.label;
  }
}

// Include names resolve against the folder of the including file: 'areas/echo.cfg' from etc, then
// 'more.cfg' from etc/areas. The keyword works in any case and a quoted name is unquoted. The
// included areas take the include line's place, so LAST comes after DEEP.
TEST(SquishCfg, IncludeReadsRelativeToTheIncludingFile) {
  mgtest::TTempDir dir;
  std::filesystem::create_directories(dir.File("etc/areas"));
  mgtest::WriteFile(dir.File("etc/config"),
                    "EchoArea FIRST /f\ninclude areas/echo.cfg\nEchoArea LAST /l\n");
  mgtest::WriteFile(dir.File("etc/areas/echo.cfg"),
                    "EchoAreaDefaults -b Jam\nEchoArea MIDDLE /m\nInclude \"more.cfg\"\n");
  mgtest::WriteFile(dir.File("etc/areas/more.cfg"), "\nEchoArea DEEP /d -g D\nEchoArea\n");
  TSquishCfg cfg;
  cfg.SetPath(dir.File("etc/config"));
  // Defaults carry on past the end of the file that set them.
  EXPECT_EQ(EchoSummary(cfg), "FIRST:0:-:b MIDDLE:3:-:b DEEP:3:D:b LAST:3:-:b");
  // The bare 'EchoArea' of more.cfg is the one skipped line. It is numbered within more.cfg, where
  // the blank first line counts, and reported with that file's name.
  ASSERT_EQ(cfg.SkippedLines().size(), 1u);
  EXPECT_EQ(cfg.SkippedLines()[0].Line, 3);
  EXPECT_EQ(std::filesystem::path(cfg.SkippedLines()[0].File).filename(), "more.cfg");

  // A change in an included file alone is a change of the areas.
  mgtest::WriteFile(dir.File("etc/areas/more.cfg"), "EchoArea NEWER /n\n");
  // DEEP is gone, and NEWER still takes Jam from the defaults set in echo.cfg.
  cfg.Refresh();
  EXPECT_EQ(EchoSummary(cfg), "FIRST:0:-:b MIDDLE:3:-:b NEWER:3:-:b LAST:3:-:b");
}

// Each message is matched by its start. A cycle names the file and line of the include and the
// file already being read. A missing file gives the open error together with where it was
// included.
TEST(SquishCfg, IncludeErrors) {
  mgtest::TTempDir dir;
  const std::string main = dir.File("config");
  struct Row {
    const char* label;
    std::string mainText, other;
    std::string error;  // the start of the message
  } rows[] = {
      {"cycle through a second file", "EchoArea A /a\ninclude second\n", "include config\n",
       "Include cycle: " + dir.File("second") + " line 1 includes '" + dir.File("config") +
           "', which is already being read"},
      {"file includes itself", "include config\n", "",
       "Include cycle: " + main + " line 1 includes '" + dir.File("config") + "'"},
      {"missing file", "\ninclude nothere\n", "",
       "Unable open file '" + dir.File("nothere") + "' (included at " + main + " line 2)"},
  };
  for (const auto& r : rows) {
    mgtest::WriteFile(main, r.mainText);
    // 'second' is written for every row, empty where no include reaches it.
    mgtest::WriteFile(dir.File("second"), r.other);
    TSquishCfg cfg;
    try {
      cfg.SetPath(main);
      // ADD_FAILURE rather than FAIL, so a row that raises nothing does not end the loop.
      ADD_FAILURE() << r.label << ": no error";
    } catch (const EgwError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(r.error)) << r.label << ": " << e.what();
    }
  }
}

TEST(SquishCfg, IncludeDepthIsLimited) {
  mgtest::TTempDir dir;
  // With the limit of 8 that the message expects, this writes f0..f8, each including the next, and
  // f9 to end the chain. That makes nine nested includes, one more than allowed.
  const std::size_t levels = TSquishCfg::kMaxIncludeDepth + 1;
  for (std::size_t i = 0; i < levels; ++i)
    mgtest::WriteFile(dir.File("f" + std::to_string(i)),
                      "EchoArea A" + std::to_string(i) + " /a\ninclude f" + std::to_string(i + 1) +
                          "\n");
  mgtest::WriteFile(dir.File("f" + std::to_string(levels)), "EchoArea END /e\n");
  TSquishCfg cfg;
  try {
    cfg.SetPath(dir.File("f0"));
    ADD_FAILURE() << "no error";
  } catch (const EgwError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Includes nested deeper than 8: ")) << e.what();
  }
  // One level less reads.
  mgtest::WriteFile(dir.File("f" + std::to_string(levels - 1)), "EchoArea END /e\n");
  // The chain now stops at f8, eight levels deep, and reads. END from f8 is the last echo area.
  cfg.SetPath(dir.File("f0"));
  EXPECT_EQ(cfg.EchoAreas().back().Tag, "END");
}

}  // namespace
