/*
 * Checks the main-settings key table and the readers built on it. The first test walks every table
 * entry and requires a unique upper-cased name, a nonzero Servers value, a meaning, a default its
 * kind can use, and a lookup that returns that same entry. The second test writes one settings
 * text per row and compares the integer, string and flag readings, including what empty and
 * non-numeric values give. The last test pins down which areas-file key ChooseAreasFile picks when
 * several are present or one is empty.
 */
#include "app/mgKeys.h"

#include <gtest/gtest.h>

#include <set>

#include "base/TextCase.h"
#include "config/TextCfg.h"
#include "support/TestSupport.h"

namespace {

// Overwrites main.cfg in the shared temp dir and points cfg at it, so every row in a loop reuses
// the same path with fresh text.
void Load(TTextCfg& cfg, const mgtest::TTempDir& dir, const std::string& text) {
  const std::string path = dir.File("main.cfg");
  mgtest::WriteFile(path, text);
  cfg.SetPath(path);
}

TEST(MainKeys, TableHasEveryKeyOnceWithAUsableDefault) {
  std::set<std::string> seen;
  for (const TKeyInfo& key : MainSettingsKeys()) {
    // insert().second is false on a repeat, and names are upper-cased first, so two entries
    // differing only in letter case count as duplicates.
    EXPECT_TRUE(seen.insert(UpperCase(key.Name)).second) << key.Name;
    EXPECT_NE(key.Servers, 0u) << key.Name;
    EXPECT_FALSE(key.Meaning.empty()) << key.Name;
    if (key.Kind == TKeyKind::Integer) {
      // An Integer key's default must itself parse, so falling back to it always yields a number.
      EXPECT_TRUE(ParseCfgInt(key.Default)) << key.Name;
    }
    if (key.Kind == TKeyKind::Flag) {
      // Flag keys have an empty default; the values table shows a flag reads true whenever its key
      // line is present, whatever follows it.
      EXPECT_EQ(key.Default, "") << key.Name;
    }
    // The lookup must return a pointer to this very table entry, and an upper-cased name must
    // still find it, so lookup ignores case.
    EXPECT_EQ(FindMainSettingsKey(UpperCase(key.Name)), &key) << key.Name;
  }
  // A longer name that merely starts with a real key is not found, so table lookup matches whole
  // names only.
  EXPECT_EQ(FindMainSettingsKey("NNTPPortX"), nullptr);
  // The keys the loaders read, and the ones this platform added.
  for (const char* name :
       {"NNTPLogFileName", "NNTPLogLevel", "NNTPPort", "ThreadTimeout", "ThreadCacheSize",
        "Address", "PktOrigAddress", "DefaultGroups", "DefaultROGroups", "PktDir", "PostFlag",
        "TearLine", "NNTPTryFoundTo", "NNTPDescriptionsInAnsi", "PlainTextInHeaders", "Origin",
        "DefaultInternetGate", "NNTPNumSameConnections", "EnableWshSupport", "WshTimeout",
        "AreasCfg", "SquishCfg", "FastechoCfg", "UsersCfg", "PlainFido", "POP3LogFileName",
        "POP3LogLevel", "POP3Port", "POP3MailBox", "POP3TrashFolder", "POP3BBSMode",
        "POP3NumSameConnections", "POP3HoldFlagsMask", "SMTPLogFileName", "SMTPLogLevel",
        "SMTPPort", "SMTPNumSameConnections", "ForceINTL", "SMTPAuthRequired",
        "SMTPMaxMessageSize", "NNTPMaxArticleSize", "NNTPIdleTimeout", "SMTPIdleTimeout",
        "POP3IdleTimeout", "FTNDomain", "AreasFormat"})
    EXPECT_NE(FindMainSettingsKey(name), nullptr) << name;
}

// file is the whole settings text for one row; asInt is compared only for Integer keys, asFlag is
// whether the key line is present.
struct ValueRow {
  const char* label;
  std::string file;
  std::string key;
  std::int32_t asInt;
  std::string asString;
  bool asFlag;
};

// Empty and non-numeric values behave differently: "NNTPIdleTimeout soon" falls back to the
// default 180, while a bare "SMTPMaxMessageSize" line reads 0 instead of 2147483647. A bare
// FTNDomain line still yields the default string. In the settings file a line "PLAINFIDOX" counts
// as PlainFido, and a lower-case key is matched.
TEST(MainKeys, ValuesTable) {
  const ValueRow rows[] = {
      {"absent integer", "", "NNTPPort", 0, "0", false},
      {"present integer", "NNTPPort 119\n", "NNTPPort", 119, "119", true},
      {"designed key, not a number", "NNTPPort abc\n", "NNTPPort", 0, "abc", true},
      {"designed key, empty", "NNTPPort\n", "NNTPPort", 0, "", true},
      {"absent size limit stays", "", "SMTPMaxMessageSize", 2147483647, "2147483647", false},
      {"size limit without number", "SMTPMaxMessageSize\n", "SMTPMaxMessageSize", 0, "", true},
      {"new key absent", "", "NNTPIdleTimeout", 180, "180", false},
      {"new key set", "NNTPIdleTimeout 30\n", "NNTPIdleTimeout", 30, "30", true},
      {"new key not a number", "NNTPIdleTimeout soon\n", "NNTPIdleTimeout", 180, "soon", true},
      {"article size default", "", "NNTPMaxArticleSize", 16777216, "16777216", false},
      {"smtp idle default", "", "SMTPIdleTimeout", 300, "300", false},
      {"pop3 idle default", "", "POP3IdleTimeout", 600, "600", false},
      {"domain default", "", "FTNDomain", 0, "fidonet.org", false},
      {"domain empty gives default", "FTNDomain\n", "FTNDomain", 0, "fidonet.org", true},
      {"domain set", "FTNDomain fidonet.net\n", "FTNDomain", 0, "fidonet.net", true},
      {"flag with text", "PlainFido no\n", "PlainFido", 0, "no", true},
      {"flag by longer key", "PLAINFIDOX\n", "PlainFido", 0, "", true},
      {"key case", "nntpport 25\n", "NNTPPORT", 25, "25", true},
  };
  mgtest::TTempDir dir;
  for (const auto& r : rows) {
    TTextCfg cfg;
    Load(cfg, dir, r.file);
    // The lookup result is dereferenced unchecked, so every row's key must exist in the table.
    if (FindMainSettingsKey(r.key)->Kind == TKeyKind::Integer) {
      EXPECT_EQ(MainKeyAsInt(cfg, r.key), r.asInt) << r.label;
    }
    EXPECT_EQ(MainKeyAsString(cfg, r.key), r.asString) << r.label;
    EXPECT_EQ(MainKeyAsFlag(cfg, r.key), r.asFlag) << r.label;
  }
}

// key names the settings key that supplied the file, empty when none did.
struct AreasRow {
  const char* label;
  std::string file;
  std::string name;
  TAreasConfig type;
  std::string key;
};

// AreasCfg beats FastechoCfg whatever their order in the file; an AreasCfg with no value is passed
// over for the next key; with no key at all the name and key stay empty and the type is
// acFastEcho.
TEST(MainKeys, AreasFileChoiceTable) {
  const AreasRow rows[] = {
      {"none", "NNTPPort 119\n", "", TAreasConfig::acFastEcho, ""},
      {"AreasCfg", "AreasCfg a.cfg\n", "a.cfg", TAreasConfig::acSquish, "AreasCfg"},
      {"SquishCfg", "SquishCfg s.cfg\n", "s.cfg", TAreasConfig::acSquish, "SquishCfg"},
      {"FastechoCfg", "FastechoCfg f.cfg\n", "f.cfg", TAreasConfig::acFastEcho, "FastechoCfg"},
      {"AreasCfg wins over FastEcho", "FastechoCfg f.cfg\nAreasCfg a.cfg\n", "a.cfg",
       TAreasConfig::acSquish, "AreasCfg"},
      {"empty AreasCfg falls through", "AreasCfg\nSquishCfg s.cfg\n", "s.cfg",
       TAreasConfig::acSquish, "SquishCfg"},
  };
  mgtest::TTempDir dir;
  for (const auto& r : rows) {
    TTextCfg cfg;
    Load(cfg, dir, r.file);
    TAreasFileChoice choice = ChooseAreasFile(cfg);
    EXPECT_EQ(choice.FileName, r.name) << r.label;
    EXPECT_EQ(choice.Type, r.type) << r.label;
    EXPECT_EQ(choice.Key, r.key) << r.label;
  }
}

}  // namespace
