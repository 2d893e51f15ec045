/*
 * Checks TCrashmailCfg on prefs files: which area lines become echo areas, which lines are skipped
 * and why, and how netmail, local and bad areas are kept apart from the echo list. Summary and
 * Skipped turn the results into strings, so each table row states its expectation in one field.
 */
#include "config/CrashmailCfg.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

struct Row {
  const char* label;
  std::string text;
  std::string echo;  // "TAG|path|type|group|passthrough|description" per area, "; "-separated
  std::string skipped;  // "line:reason", "; "-separated
};

// A zero Group prints as '-' and any other as its byte. Passthrough prints 'p', otherwise 'b'.
std::string Summary(const std::vector<TAreaInfo>& areas) {
  std::string out;
  for (const TAreaInfo& a : areas)
    out += (out.empty() ? "" : "; ") + a.Tag + "|" + a.Path + "|" + std::to_string(a.BaseType) +
           "|" + (a.Group ? std::string(1, static_cast<char>(a.Group)) : "-") + "|" +
           (a.Passthrough ? "p" : "b") + "|" + a.Description;
  return out;
}

std::string Skipped(const TCustomAreasCfg& cfg) {
  std::string out;
  for (const TSkippedLine& l : cfg.SkippedLines())
    out += (out.empty() ? "" : "; ") + std::to_string(l.Line) + ":" + l.Reason;
  return out;
}

// The rows show these rules. JAM gives type 3 and msg gives type 1, while no base at all means
// type 0 and passthrough. The description defaults to the tag. Quotes keep blanks and ';', while
// an unquoted ';' starts a comment. DEFAULT tags are templates, so the DESCRIPTION after them has
// no area. UNCONFIRMED drops the area before it. After a NODE line, a GROUP belongs to no area.
TEST(CrashmailCfg, AreaLinesTable) {
  const Row rows[] = {
      {"jam area with description and group",
       "AREA \"R20_INTRESSE\" 2:200/108.7 JAM \"/var/ftn/R20\"\nEXPORT %2:200/100.0\n"
       "DESCRIPTION \"Intresseklubben\"\nGROUP A\n",
       "R20_INTRESSE|/var/ftn/R20|3|A|b|Intresseklubben", ""},
      {"msg area, words unquoted, any case", "area SU.TEST 2:5020/9999.0 msg /ftn/su_test\n",
       "SU.TEST|/ftn/su_test|1|-|b|SU.TEST", ""},
      {"no message base: passes through", "AREA \"PASS\" 2:5020/9999.0\n", "PASS||0|-|p|PASS", ""},
      {"description with blanks and a semicolon",
       "AREA \"A\" 2:1/1.0 JAM \"/a b/c\" ; comment\nDESCRIPTION \"Chat; talk\"\n",
       "A|/a b/c|3|-|b|Chat; talk", ""},
      {"templates are no areas",
       "AREA \"DEFAULT\" 2:1/1.0 JAM \"/m/%a\"\nAREA \"DEFAULT_A\" 2:1/1.0 JAM \"/m/%a\"\n"
       "DESCRIPTION \"x\"\n",
       "", "1:template for new areas, not an area; 2:template for new areas, not an area; "
           "3:no area before it"},
      {"unknown base format", "AREA \"SQ\" 2:1/1.0 SQUISH \"/sq\"\n", "",
       "1:unknown message base format 'SQUISH'"},
      {"base format without path", "\n; comment\nAREA \"X\" 2:1/1.0 JAM\n", "", "3:no base path"},
      {"unconfirmed area", "AREA \"NEW\" 2:1/1.0 JAM \"/n\"\nUNCONFIRMED\nAREA \"OLD\" 2:1/1.0 JAM \"/o\"\n",
       "OLD|/o|3|-|b|OLD", "2:area NEW is unconfirmed: not an area yet"},
      {"lines after a node are the node's",
       "AREA \"A\" 2:1/1.0 JAM \"/a\"\nNODE 2:1/2.0 \"\" \"\"\nDEFAULTGROUP B\nGROUP C\n",
       "A|/a|3|-|b|A", "4:no area before it"},
  };
  mgtest::TTempDir dir;
  const std::string path = dir.File("crashmail.prefs");
  // A new reader per row over the rewritten file, so no row inherits another row's areas or
  // skipped lines.
  for (const auto& r : rows) {
    mgtest::WriteFile(path, r.text);
    TCrashmailCfg cfg;
    cfg.SetPath(path);
    EXPECT_EQ(Summary(cfg.EchoAreas()), r.echo) << r.label;
    EXPECT_EQ(Skipped(cfg), r.skipped) << r.label;
  }
}

TEST(CrashmailCfg, NetmailLocalAndBadAreasKeptApart) {
  mgtest::TTempDir dir;
  mgtest::WriteFile(dir.File("crashmail.prefs"),
                    "SYSOP \"Node Keeper\"\n"
                    "NETMAIL \"NETMAIL\" 2:5020/9999.0 MSG \"/ftn/netmail\"\n"
                    "AREA \"BAD\" 2:5020/9999.0 JAM \"/ftn/bad\"\n"
                    "DESCRIPTION \"Bad mail\"\n"
                    "LOCALAREA \"LOCAL\" 2:5020/9999.0 JAM \"/ftn/local\"\n"
                    "AREA \"ECHO\" 2:5020/9999.0 JAM \"/ftn/echo\"\n");
  TCrashmailCfg cfg;
  // Set before SetPath, which reads the file. Lowered tags also lower the descriptions that
  // default to them, as 'netmail|...|netmail' shows.
  cfg.SetTagLowerCase(true);
  cfg.SetPath(dir.File("crashmail.prefs"));
  EXPECT_EQ(Summary(cfg.NetAreas()), "netmail|/ftn/netmail|1|-|b|netmail");
  EXPECT_EQ(Summary(cfg.LocalAreas()), "local|/ftn/local|3|-|b|local");
  EXPECT_EQ(Summary(cfg.EchoAreas()), "echo|/ftn/echo|3|-|b|echo");
  // The AREA tagged BAD becomes BadArea rather than an echo area, and it keeps its DESCRIPTION.
  EXPECT_EQ(cfg.BadArea().Path, "/ftn/bad");
  EXPECT_EQ(cfg.BadArea().Description, "Bad mail");
  EXPECT_EQ(cfg.FormatName(), "crashmail");
}

}  // namespace
