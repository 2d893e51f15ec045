#include "config/SquishCfg.h"

#include <gtest/gtest.h>

#include "base/gwError.h"
#include "support/TestSupport.h"

namespace {

struct AreaRow {
  const char* label;
  std::string line;
  std::string tag, path, description;
  int baseType;
  int group;
  bool passthrough;
};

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
      {"-b other format", "EchoArea TAG /x -b Msg\n", "TAG", "/x", "TAG", 0, 0, false},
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
  TSquishCfg cfg;
  for (const auto& r : rows) {
    TAreaInfo a = cfg.ParseArea(r.line);
    EXPECT_EQ(a.Tag, r.tag) << r.label;
    EXPECT_EQ(a.Path, r.path) << r.label;
    EXPECT_EQ(a.Description, r.description) << r.label;
    EXPECT_EQ(a.BaseType, r.baseType) << r.label;
    EXPECT_EQ(a.Group, r.group) << r.label;
    EXPECT_EQ(a.Passthrough, r.passthrough) << r.label;
  }
}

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
  ASSERT_EQ(cfg.EchoAreas().size(), 2u);
  EXPECT_EQ(cfg.EchoAreas()[0].Tag, "local.chat");
  EXPECT_EQ(cfg.EchoAreas()[1].Tag, "more");
  EXPECT_EQ(cfg.EchoAreas()[1].BaseType, 3);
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

}  // namespace
