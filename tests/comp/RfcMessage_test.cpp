#include "comp/RfcMessage.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitRfcMessage, SplitsAtTheFirstEmptyLineAndUnfolds) {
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

}  // namespace
