/*
 * Checks the RFC message helpers through table rows, each row's label streamed into failures so
 * the failing case is named. SplitRfcMessage turns a message into unfolded header lines and a body
 * split at the first empty line, HeaderLinesWithin bounds the raw line count of the header block,
 * and ReplaceNulBytes blanks NUL bytes in place.
 */
#include "comp/RfcMessage.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitRfcMessage, SplitsAtTheFirstEmptyLineAndUnfolds) {
  // A continuation line keeps its own leading blank and loses only the break before it, so
  // "Subject: one", "\ttwo" and " three" join as "Subject: one\ttwo three". CR, LF and CRLF each
  // end a line, and with no empty line the body stays empty. A blank-led first line has no header
  // before it to join, so it stays a header of its own.
  const struct {
    const char* label;
    const char* message;
    std::vector<std::string> headers;
    const char* body;
  } cases[] = {
      {"HeadersAndBody", "From: a\r\nSubject: b\r\n\r\nbody\r\n", {"From: a", "Subject: b"}, "body\r\n"},
      {"NoEmptyLine", "From: a\r\nTo: b\r\n", {"From: a", "To: b"}, ""},
      {"Folded", "Subject: one\r\n\ttwo\r\n three\r\nTo: x\r\n\r\n", {"Subject: one\ttwo three", "To: x"}, ""},
      {"MixedLineEnds", "A: 1\nB: 2\rC: 3", {"A: 1", "B: 2", "C: 3"}, ""},
      {"FirstLineFoldedStays", " lead\r\nA: 1", {" lead", "A: 1"}, ""},
  };
  for (const auto& c : cases) {
    const TgwRfcMessage parts = SplitRfcMessage(c.message);
    EXPECT_EQ(parts.Headers, c.headers) << c.label;
    EXPECT_EQ(parts.Body, c.body) << c.label;
  }
}

TEST(SplitRfcMessage, ManyFoldedLinesMakeOneHeader) {
  std::string message = "X-Long: start\r\n";
  for (int i = 0; i < 20000; ++i) message += " more\r\n";
  message += "To: x\r\n\r\nbody";
  const TgwRfcMessage parts = SplitRfcMessage(message);
  ASSERT_EQ(parts.Headers.size(), 2u);
  // Each of the 20000 " more" lines adds five characters once its break is dropped: 13 + 100000 =
  // 100013.
  EXPECT_EQ(parts.Headers[0].size(), std::string("X-Long: start").size() + 20000 * 5);
  EXPECT_EQ(parts.Headers[1], "To: x");
}

TEST(HeaderLinesWithin, CountsLinesBeforeTheFirstEmptyOne) {
  // Folded lines count one by one, so "A: 1" with two continuations is three lines, over a limit
  // of 2. Lines after the first empty one never count, and a message with no empty line counts
  // every line it has.
  const struct {
    const char* label;
    std::string message;
    std::size_t limit;
    bool within;
  } cases[] = {
      {"at the limit", "A: 1\r\nB: 2\r\n\r\nbody\r\nmore\r\n", 2, true},
      {"over the limit", "A: 1\r\nB: 2\r\nC: 3\r\n\r\n", 2, false},
      {"folded lines count", "A: 1\r\n 2\r\n 3\r\n\r\n", 2, false},
      {"bare line feeds", "A: 1\nB: 2\nC: 3\n\nbody\n", 2, false},
      {"body lines do not count", "A: 1\r\n\r\nx\r\ny\r\nz\r\n", 1, true},
      {"no empty line", "A: 1\r\nB: 2", 2, true},
      {"empty message", "", 0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(HeaderLinesWithin(c.message, c.limit), c.within) << c.label;
}

TEST(ReplaceNulBytes, KeepsEverythingAroundThem) {
  // The length argument keeps the embedded NULs, which the C-string constructor would cut at the
  // first one.
  std::string text("\0a\0\0b\0", 6);
  ReplaceNulBytes(text);
  EXPECT_EQ(text, " a  b ");
}

}  // namespace
