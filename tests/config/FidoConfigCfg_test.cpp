/*
 * Checks TFidoConfigCfg on a short configuration: which lines become echo, netmail and bad areas,
 * and which lines are skipped.
 */
#include "config/FidoConfigCfg.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

// '#' starts a comment outside quotes, so the bad area keeps '; broken # mail'. EchoAreaDefaults
// -b Squish gives type 2 until 'EchoAreaDefaults OFF'. '-$g#12' sets group 12, and 'passthrough'
// as the path leaves the path empty. The if and endif lines are the two skipped lines. The line
// between them is still read, so HPT.ONLY is an area.
TEST(FidoConfigCfg, AreasOfAFidoconfigExcerpt) {
  mgtest::TTempDir dir;
  mgtest::WriteFile(dir.File("config"),
                    "# fidoconfig of the node\n"
                    "Address 2:5020/9999\n"
                    "Sysop Node Keeper # and a comment\n"
                    "NetmailArea NETMAIL /fido/netmail -b Msg\n"
                    "BadArea BAD /fido/bad -b Jam -d \"Bad; broken # mail\"\n"
                    "EchoAreaDefaults -b Squish -dupeCheck move\n"
                    "EchoArea RU.FIDO /fido/ru.fido -d \"Russian FidoNet\" -g R 2:5020/1\n"
                    "EchoArea FLAGS /fido/flags -$g#12 ## two hashes\n"
                    "EchoAreaDefaults OFF\n"
                    "EchoArea PLAIN /fido/plain\n"
                    "EchoArea PASSING passthrough -d Transit\n"
                    "if \"[module]\"==\"hpt\"\n"
                    "EchoArea HPT.ONLY /fido/hpt -b Jam\n"
                    "endif\n");
  TFidoConfigCfg cfg;
  cfg.SetPath(dir.File("config"));
  struct Want {
    std::string tag, path, description;
    int baseType, group;
    bool passthrough;
  } const want[] = {
      {"RU.FIDO", "/fido/ru.fido", "Russian FidoNet", 2, 'R', false},
      {"FLAGS", "/fido/flags", "FLAGS", 2, 12, false},
      // No format named: fidoconfig's own default, *.MSG.
      {"PLAIN", "/fido/plain", "PLAIN", 1, 0, false},
      {"PASSING", "", "Transit", 1, 0, true},
      {"HPT.ONLY", "/fido/hpt", "HPT.ONLY", 3, 0, false},
  };
  // Areas must come in file order.
  ASSERT_EQ(cfg.EchoAreas().size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const TAreaInfo& a = cfg.EchoAreas()[i];
    EXPECT_EQ(a.Tag, want[i].tag) << i;
    EXPECT_EQ(a.Path, want[i].path) << i;
    EXPECT_EQ(a.Description, want[i].description) << i;
    EXPECT_EQ(a.BaseType, want[i].baseType) << i;
    EXPECT_EQ(a.Group, want[i].group) << i;
    EXPECT_EQ(a.Passthrough, want[i].passthrough) << i;
  }
  ASSERT_EQ(cfg.NetAreas().size(), 1u);
  EXPECT_EQ(cfg.NetAreas()[0].BaseType, 1);
  EXPECT_EQ(cfg.BadArea().Description, "Bad; broken # mail");
  EXPECT_EQ(cfg.FormatName(), "fidoconfig");
  // Skipped lines carry their text without the line break.
  ASSERT_EQ(cfg.SkippedLines().size(), 2u);
  EXPECT_EQ(cfg.SkippedLines()[0].Line, 12);
  EXPECT_EQ(cfg.SkippedLines()[0].Text, "if \"[module]\"==\"hpt\"");
  EXPECT_EQ(cfg.SkippedLines()[1].Line, 14);
}

}  // namespace
