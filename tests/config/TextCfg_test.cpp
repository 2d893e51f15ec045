/*
 * Checks TTextCfg key lookups and line listing, and the free function ParseCfgInt, against small
 * config files written to a temporary directory. Each case writes the file, points a fresh
 * TTextCfg at it with SetPath, then queries it, so no parsed state carries from one case to the
 * next.
 */
#include "config/TextCfg.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

// exist is the expected ExistParam result: 0 when the key is missing, otherwise the 1-based
// position among key lines only, so "; c", the blank line and "A 1" give 2 for NNTPPort. asInt is
// 0 wherever the value is not a whole in-range number, as with "abc", "12abc" or "4294967296".
struct LookupRow {
  const char* label;
  std::string file;
  std::string key;
  int exist;
  std::string asString;
  int asInt;
};

TEST(TextCfg, KeyLookupsTable) {
  const LookupRow rows[] = {
      {"value with comment", "NNTPPort 119 ; news\n", "NNTPPort", 1, "119", 119},
      {"lower-case key", "nntpport 119\n", "NNTPPort", 1, "119", 119},
      {"upper-case key", "NNTPPORT 119\n", "nntpPort", 1, "119", 119},
      {"inner blanks kept", "Origin   My station\n", "Origin", 1, "My station", 0},
      {"value keeps its case", "Origin mY StAtIoN\n", "ORIGIN", 1, "mY StAtIoN", 0},
      {"first of two wins", "Origin one\nOrigin two\n", "Origin", 1, "one", 0},
      {"flag alone", "PlainFido\n", "PlainFido", 1, "", 0},
      {"flag with any text", "PlainFido no\n", "PlainFido", 1, "no", 0},
      {"prefix of a longer key", "PKTDIRECTORY x\n", "PktDir", 1, "x", 0},
      {"missing", "NNTPPort 119\n", "SMTPPort", 0, "", 0},
      {"comment lines skipped in index", "; c\n\nA 1\nNNTPPort 7\n", "NNTPPort", 2, "7", 7},
      {"not a number", "NNTPPort abc\n", "NNTPPort", 1, "abc", 0},
      {"number then text", "NNTPPort 12abc\n", "NNTPPort", 1, "12abc", 0},
      {"negative", "ThreadTimeout -5\n", "ThreadTimeout", 1, "-5", -5},
      {"hex dollar", "POP3HoldFlagsMask $FF\n", "POP3HoldFlagsMask", 1, "$FF", 255},
      {"hex 0x", "POP3HoldFlagsMask 0x10\n", "POP3HoldFlagsMask", 1, "0x10", 16},
      {"past 32 bits", "NNTPPort 4294967296\n", "NNTPPort", 1, "4294967296", 0},
      {"int max", "SMTPMaxMessageSize 2147483647\n", "SMTPMaxMessageSize", 1, "2147483647",
       2147483647},
      {"tab separated, CR LF", "Origin\tMy station \r\n", "Origin", 1, "My station", 0},
      {"leading blanks on line", "   Address 2:5020/9999\n", "Address", 1, "2:5020/9999", 0},
      {"semicolon cuts a value", "Origin a;b\n", "Origin", 1, "a", 0},
      {"cyrillic value", "Origin \xCC\xEE\xFF \xF1\xF2\xE0\xED\xF6\xE8\xFF\n", "Origin", 1,
       "\xCC\xEE\xFF \xF1\xF2\xE0\xED\xF6\xE8\xFF", 0},
      {"key of blanks only", "Origin x\n", "", 1, "x", 0},
  };
  mgtest::TTempDir dir;
  for (const auto& r : rows) {
    // Every row rewrites the same file name, so only that row's text is read.
    const std::string path = dir.File("main.cfg");
    mgtest::WriteFile(path, r.file);
    TTextCfg cfg;
    cfg.SetPath(path);
    EXPECT_EQ(cfg.ExistParam(r.key), r.exist) << r.label;
    EXPECT_EQ(cfg.ParamAsString(r.key), r.asString) << r.label;
    EXPECT_EQ(cfg.ParamAsInt(r.key), r.asInt) << r.label;
  }
}

// Keys come back upper-cased while the rest of the line, commas and case included, stays as
// written, and a repeated line appears twice.
TEST(TextCfg, LinesKeepFileOrderWithUpperCasedKeys) {
  mgtest::TTempDir dir;
  const std::string path = dir.File("main.cfg");
  mgtest::WriteFile(path,
                    "wshfunction IsIpValid, Lua, /x.lua, Check, REMOTE_IP\n"
                    "TwitIpAddr 10.*\nOrigin a b\nOrigin a b\n");
  TTextCfg cfg;
  cfg.SetPath(path);
  const std::vector<std::string> expected = {
      "WSHFUNCTION IsIpValid, Lua, /x.lua, Check, REMOTE_IP", "TWITIPADDR 10.*", "ORIGIN a b",
      "ORIGIN a b"};
  EXPECT_EQ(cfg.Lines(), expected);
}

// Unlike file lookups, ParseCfgInt gives no value rather than 0 for bad text and rejects
// surrounding blanks. Hex may fill all 32 bits, so "$FFFFFFFF" becomes -1, while decimal
// 2147483648 is refused.
TEST(TextCfg, ParseCfgIntTable) {
  struct Row {
    const char* text;
    std::optional<std::int32_t> value;
  } rows[] = {
      {"0", 0},           {"+7", 7},         {"-2147483648", INT32_MIN},
      {"2147483648", {}}, {"$FFFFFFFF", -1}, {"", {}},
      {"-", {}},          {"$", {}},         {"0x", {}},
      {" 1", {}},         {"1 ", {}},        {"65537", 65537},
  };
  for (const auto& r : rows) EXPECT_EQ(ParseCfgInt(r.text), r.value) << "'" << r.text << "'";
}

}  // namespace
