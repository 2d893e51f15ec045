// The block writer: whatever the chunking, the bytes are those of DotStuff on
// the whole text, followed by the "." line.
#include "comp/gwTextWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class TStringSink : public TgwTextSink {
public:
  void TextWrite(std::string_view stuffed) override {
    // The assertion fails if TextWrite comes after TextFinish, so any byte the writer sends after
    // the terminator line fails the case.
    ASSERT_EQ(Finishes, 0);
    Bytes += stuffed;
  }
  // Counts the calls so the test can require exactly one TextFinish per writer, even when nothing
  // was written.
  void TextFinish() override { ++Finishes; }

  std::string Bytes;
  int Finishes = 0;
};

struct ChunkCase {
  const char* label;
  std::vector<std::string> chunks;
};

// Concatenates the chunks in order. An empty list gives an empty string, so "NothingAtAll" expects
// the writer to send only the ".\r\n" line.
std::string Joined(const std::vector<std::string>& chunks) {
  std::string all;
  for (const auto& chunk : chunks) all += chunk;
  return all;
}

// The expected bytes come from DotStuff applied to the joined text, not chunk by chunk. The writer
// therefore has to carry its state over chunk boundaries: a CR left at the end of a chunk, and
// whether the next byte starts a line.
TEST(TextWriter, AnyChunkingSendsWhatDotStuffSendsForTheWhole) {
  const ChunkCase cases[] = {
      {"OneChunk", {"a\r\n.b\r\n"}},
      {"DotAtTheStartOfTheNextChunk", {"a\r\n", ".b\r\n"}},
      {"LoneDotLineAlone", {"x\r\n", ".", "\r\n", "y\r\n"}},
      {"CrLfSplit", {"a\r", "\nb\r\n"}},
      {"CrLfSplitThenDot", {"a\r", "\n", ".hidden\r\n"}},
      {"BareLineFeeds", {"a\n", ".b\n"}},
      {"CrNotBeforeLf", {"a\r", "b\r\n"}},
      {"TwoCrsBeforeLf", {"a\r", "\r", "\n"}},
      {"CrAtTheVeryEnd", {"a\r"}},
      {"UnfinishedLastLine", {"a\r\n", ".b"}},
      {"DotInsideALineKept", {"a", ".b\r\n"}},
      {"ByteByByte", {".", ".", "\r", "\n", ".", "\n", "x"}},
      {"EmptyChunks", {"", "a\r\n", "", ".\r\n", ""}},
      {"NothingAtAll", {}},
  };
  for (const auto& c : cases) {
    TStringSink sink;
    TgwTextWriter writer(sink);
    for (const auto& chunk : c.chunks) writer.Write(chunk);
    writer.Finish();
    EXPECT_EQ(sink.Bytes, DotStuff(Joined(c.chunks)) + ".\r\n") << c.label;
    EXPECT_EQ(sink.Finishes, 1) << c.label;
  }
}

TEST(TextWriter, LinesThatLookLikeTheTerminatorCannotEndTheBlock) {
  TStringSink sink;
  TgwTextWriter writer(sink);
  writer.Write("first\r\n.");
  writer.Write("\r\n..\r\nlast\r\n");
  writer.Finish();
  // The joined text is "first\r\n.\r\n..\r\nlast\r\n". Each line that starts with a dot gains one
  // more dot ("." becomes "..", ".." becomes "..."), so only the final ".\r\n" can end the block.
  EXPECT_EQ(sink.Bytes, "first\r\n..\r\n...\r\nlast\r\n.\r\n");
}

}  // namespace
