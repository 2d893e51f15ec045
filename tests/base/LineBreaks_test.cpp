#include "base/LineBreaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::size_t Naive(const std::string& text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i)
    if (text[i] == '\r' || text[i] == '\n') return i;
  return text.size();
}

// Every byte value at every place of a word and past it: only CR and LF stop
// the search, among them the bytes one bit away (0x8D, CP866's soft CR, 0x0C).
TEST(LineBreaks, FindsTheFirstCrOrLfAnywhere) {
  for (int value = 0; value < 256; ++value) {
    for (std::size_t at = 0; at < 20; ++at) {
      for (std::size_t from : {0u, 1u, 3u}) {
        std::string text(21, 'x');
        text[at] = static_cast<char>(value);
        if (at + 1 < text.size()) text[at + 1] = static_cast<char>(value ^ 0x80);
        const char* found = FindCrOrLf(text.data() + std::min(from, text.size()), text.data() + text.size());
        ASSERT_EQ(static_cast<std::size_t>(found - text.data()), Naive(text, std::min(from, text.size())))
            << "byte " << value << " at " << at << " from " << from;
      }
    }
  }
}

TEST(LineBreaks, EmptyAndShortRuns) {
  const std::string rows[] = {"", "\r", "\n", "ab", "abcdefg\n", "abcdefgh", "abcdefgh\r\n", std::string(64, 'a')};
  for (const std::string& text : rows)
    EXPECT_EQ(static_cast<std::size_t>(FindCrOrLf(text.data(), text.data() + text.size()) - text.data()),
              Naive(text, 0))
        << text.size();
}

}  // namespace
