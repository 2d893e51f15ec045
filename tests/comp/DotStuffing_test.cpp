/*
 * Checks DotStuff, which doubles a dot that starts a line and ends every line with CR LF. It also
 * checks DotUnstuff, which removes one leading dot per line and stops at the lone-dot line. The
 * last test runs stuffed text plus a terminator back through DotUnstuff and must get the original
 * text.
 */
#include "comp/DotStuffing.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* label;
  const char* input;
  const char* expected;
};

// Only a CR directly before an LF ends a line. A lone CR inside a line stays, so a dot after it is
// not at a line start, but a CR at the very end of the text gains an LF.
TEST(DotStuff, DoublesLeadingDotsAndEndsLinesWithCrLf) {
  const Case cases[] = {
      {"Plain", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"LoneDotLine", "a\r\n.\r\nb\r\n", "a\r\n..\r\nb\r\n"},
      {"LeadingDotFirstLine", ".hidden\r\n", "..hidden\r\n"},
      {"DotInsideLineKept", "a.b\r\n", "a.b\r\n"},
      {"BareLineFeedRepaired", "a\nb\n", "a\r\nb\r\n"},
      {"LastLineWithoutEnd", "a\r\n.b", "a\r\n..b\r\n"},
      {"Empty", "", ""},
      {"EmptyLinesKept", "\r\n\r\n", "\r\n\r\n"},
      {"OneCrBeforeLfIsTheLineEnd", "a\r\r\n", "a\r\r\n"},
      {"CrInsideALineKept", "a\rb\r\n", "a\rb\r\n"},
      {"DotAfterALeadingCrNotStuffed", "\r.\r\n", "\r.\r\n"},
      {"LastLineEndingInCr", "a\r", "a\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(DotStuff(c.input), c.expected) << c.label;
}

TEST(DotUnstuff, RemovesOneLeadingDotAndTheTerminator) {
  // Everything after the terminator is dropped, and without a terminator every line still loses
  // one leading dot.
  const Case cases[] = {
      {"Plain", "a\r\nb\r\n.\r\n", "a\r\nb\r\n"},
      {"StuffedDot", "..\r\n.\r\n", ".\r\n"},
      {"StuffedTwice", "...x\r\n.\r\n", "..x\r\n"},
      {"BareLineFeedTerminator", "a\n.\n", "a\n"},
      {"NothingAfterTerminatorKept", "a\r\n.\r\nQUIT\r\n", "a\r\n"},
      {"NoTerminator", "a\r\n.b\r\n", "a\r\nb\r\n"},
      {"OnlyTerminator", ".\r\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DotUnstuff(c.input), c.expected) << c.label;
}

TEST(DotStuffing, UnstuffUndoesStuff) {
  const std::string text = "one\r\n.\r\n..two\r\n\r\n.three\r\n";
  EXPECT_EQ(DotUnstuff(DotStuff(text) + ".\r\n"), text);
}

}  // namespace
