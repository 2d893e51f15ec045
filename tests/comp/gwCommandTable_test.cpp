// The command table's pieces: the prefix test, the argument a handler gets,
// and the look-up in table order.
#include "comp/gwCommandTable.h"

#include <gtest/gtest.h>

namespace {

// One IsCommand row; rest is the argument expected when the line matches.
struct CommandCase {
  const char* label;
  const char* command;
  const char* line;
  bool matches;
  const char* rest;
};

TEST(IsCommand, IsACaseInsensitivePrefixTestWithATrimmedRest) {
  // The command is a case-insensitive prefix with no word boundary, so LIST takes "LISTGROUP x"
  // and leaves "GROUP x". A command longer than the line never matches, and blanks, tabs and the
  // line break are trimmed from the rest.
  const CommandCase cases[] = {
      {"GroupLowerCommand", "group", "GROUP fido.test\r\n", true, "fido.test"},
      {"PrefixWithoutBoundary", "LIST", "LISTGROUP x\r\n", true, "GROUP x"},
      {"LongerCommandFirst", "LISTGROUP", "LIST\r\n", false, ""},
      {"ControlCharsTrimmed", "XOVER", "xover \t 1-5 \t\r\n", true, "1-5"},
      {"NoArgument", "QUIT", "QUIT\r\n", true, ""},
      {"Other", "QUIT", "HELP\r\n", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCommand(c.command, c.line), c.matches) << c.label;
    // Seeding rest shows that a failed match leaves it untouched.
    std::string rest = "unchanged";
    EXPECT_EQ(IsCommand(c.command, c.line, rest), c.matches) << c.label;
    EXPECT_EQ(rest, c.matches ? c.rest : "unchanged") << c.label;
  }
}

TEST(CommandArgument, FollowsTheFirstBlankOrAMultiWordTableWord) {
  // A one-word table word takes what follows the first blank or tab on the line, even when the
  // line's word is longer, so "HEADER x" gives "x". A multi-word table word takes what follows its
  // own length, matched without case, so "authinfo userbob" gives "bob". Leading blanks are
  // dropped and inner ones kept.
  const struct {
    const char* label;
    const char* word;
    const char* line;
    const char* arg;
  } cases[] = {
      {"OneWord", "GROUP", "GROUP fido.test", "fido.test"},
      {"TabSeparates", "GROUP", "GROUP\tfido.test", "fido.test"},
      {"NoArgument", "QUIT", "QUIT", ""},
      {"LongerWordOnTheLine", "HEAD", "HEADER x", "x"},
      {"InnerBlanksKept", "NEWNEWS", "NEWNEWS  * 010101 000000", "* 010101 000000"},
      {"MultiWordTakesWhatFollowsIt", "AUTHINFO PASS", "AUTHINFO PASS se cret", "se cret"},
      {"MultiWordGluedArgument", "AUTHINFO USER", "authinfo userbob", "bob"},
      {"MultiWordNoArgument", "MODE READER", "MODE READER", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandArgument(c.word, c.line), c.arg) << c.label;
}

struct TTableEngine {
  // Records the argument its handler got, so that the dispatch below can be checked.
  void Handle(const std::string& arg) { Seen = arg; }
  std::string Seen;
};

TEST(FindCommandIn, FirstRowThatPrefixesTheLineWins) {
  using T = TTableEngine;
  // Rows are tried in order, so LISTGROUP must come before LIST, or "listgroup x" would reach
  // LIST's row.
  static constexpr TgwCommand<T> table[] = {
      {"LISTGROUP", &T::Handle},
      {"LIST", &T::Handle, cmdEndsSession},
      {"PASS", &T::Handle, cmdSecretArg | cmdNeedsLogin},
  };
  const std::span<const TgwCommand<T>> rows = table;
  const struct {
    const char* label;
    const char* line;
    std::optional<std::size_t> index;
  } cases[] = {
      {"LongerWordFirst", "listgroup x", 0},
      {"ShorterWord", "LIST ACTIVE", 1},
      {"PrefixOfAnotherWord", "LISTX", 1},
      {"Flags", "PASS x", 2},
      {"Unknown", "HELO", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = FindCommandIn(rows, c.line);
    ASSERT_EQ(found.has_value(), c.index.has_value()) << c.label;
    if (!found) continue;
    EXPECT_EQ(found->Index, *c.index) << c.label;
    EXPECT_EQ(found->Word, table[*c.index].Word) << c.label;
    EXPECT_EQ(found->Flags, table[*c.index].Flags) << c.label;
  }
  T engine;
  // RunCommandIn calls the handler of row 2 with the argument given.
  RunCommandIn(rows, engine, 2, "secret");
  EXPECT_EQ(engine.Seen, "secret");
}

}  // namespace
