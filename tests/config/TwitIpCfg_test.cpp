/*
 * Checks how TTwitIpCfg gathers masks from a config file into four lists, one per keyword. Each
 * row writes the file, loads it into a fresh object and compares all four lists.
 */
#include "config/TwitIpCfg.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

using TList = std::vector<std::string>;

// twits holds TWITIPADDR masks; nntp, smtp and pop3 hold the NNTPTWITIP, SMTPTWITIP and POP3TWITIP
// masks.
struct TwitRow {
  const char* label;
  std::string file;
  TList twits, nntp, smtp, pop3;
};

// The rows show the keyword matched in any case, one byte after it skipped whatever it is, then
// blanks and tabs. The remainder up to a comment is one trimmed entry, even when empty. "TWITIP"
// alone matches no keyword.
TEST(TwitIpCfg, LinesTable) {
  const TwitRow rows[] = {
      {"lower-case keyword", "twitipaddr 127.0.0.1\n", {"127.0.0.1"}, {}, {}, {}},
      {"tab after keyword", "TWITIPADDR\t10.*\n", {"10.*"}, {}, {}, {}},
      {"blanks and tabs skipped", "TWITIPADDR  \t 10.0.0.1 \r\n", {"10.0.0.1"}, {}, {}, {}},
      {"byte after keyword skipped whatever", "TWITIPADDRX1.2.3.4\n", {"1.2.3.4"}, {}, {}, {}},
      {"keyword alone gives empty entry", "TWITIPADDR\n", {""}, {}, {}, {}},
      {"keyword alone at end of file", "TWITIPADDR", {""}, {}, {}, {}},
      {"several on one line are one mask", "TWITIPADDR 1.1.1.1 2.2.2.2\n", {"1.1.1.1 2.2.2.2"}, {},
       {}, {}},
      {"per-service lists",
       "NNTPTWITIP 1.*\nSMTPTwitIp 2.*\npop3twitip 3.*\nTWITIPADDR 4.*\n",
       {"4.*"},
       {"1.*"},
       {"2.*"},
       {"3.*"}},
      {"file order, comment cut", "TWITIPADDR 1.* ; first\nTWITIPADDR 2.*\n", {"1.*", "2.*"}, {},
       {}, {}},
      {"other keys ignored", "NNTPPort 119\nTWITIP 1.1.1.1\n", {}, {}, {}, {}},
  };
  mgtest::TTempDir dir;
  for (const auto& r : rows) {
    const std::string path = dir.File("main.cfg");
    mgtest::WriteFile(path, r.file);
    TTwitIpCfg cfg;
    cfg.SetPath(path);
    EXPECT_EQ(cfg.Twits(), r.twits) << r.label;
    EXPECT_EQ(cfg.NntpTwits(), r.nntp) << r.label;
    EXPECT_EQ(cfg.SmtpTwits(), r.smtp) << r.label;
    EXPECT_EQ(cfg.Pop3Twits(), r.pop3) << r.label;
  }
}

}  // namespace
