// The buffered reader over a socket pair: line ends, the line cap, partial
// lines at close, the message reader and what a transport upgrade drops.
#include "comp/gwLineReader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <chrono>
#include <thread>

#include "comp/gwSocketTransport.h"

namespace {

// One end of a socket pair as a session's transport; the test writes to the
// other end.
struct TPair {
  TPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    Peer = fds[1];
    Connection = std::make_shared<TgwClientConnection>(fds[0], 0x7F000001u, nullptr);
    Transport = std::make_unique<TgwSocketTransport>(Connection);
  }
  ~TPair() {
    Connection->Close();
    if (Peer >= 0) ::close(Peer);
  }
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(Peer, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      ASSERT_GT(sent, 0);
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  void ClosePeer() {
    ::close(Peer);
    Peer = -1;
  }

  int Peer = -1;
  std::shared_ptr<TgwClientConnection> Connection;
  std::unique_ptr<TgwSocketTransport> Transport;
};

constexpr int NoLimit = -1;

TEST(LineReader, AnyLineFeedEndsALineAndTheBufferCarriesTheRest) {
  TPair pair;
  TgwLineReader reader(pair.Transport.get());
  pair.Send("one\r\ntwo\nthree\r");
  pair.Send("\n");
  const struct {
    const char* label;
    const char* line;
  } cases[] = {{"CrLf", "one\r\n"}, {"BareLf", "two\n"}, {"CrLfAcrossWrites", "three\r\n"}};
  for (const auto& c : cases) {
    const TgwReadLine read = reader.ReadLine(NoLimit);
    EXPECT_EQ(read.Status, lsLine) << c.label;
    EXPECT_EQ(read.Line, c.line) << c.label;
  }
}

TEST(LineReader, OverLongLineIsDroppedToItsLineFeedAndTheNextLineIsRead) {
  TPair pair;
  TgwLineReader reader(pair.Transport.get());
  // The writer runs beside the reader: the long line is more than a socket
  // buffer holds.
  std::thread writer([&] { pair.Send(std::string(3 * MaxCommandLine, 'x') + "\r\nnext\r\n"); });
  const TgwReadLine tooLong = reader.ReadLine(NoLimit);
  const TgwReadLine next = reader.ReadLine(NoLimit);
  writer.join();
  EXPECT_EQ(tooLong.Status, lsTooLong);
  EXPECT_EQ(tooLong.Line, "");
  EXPECT_EQ(next.Status, lsLine);
  EXPECT_EQ(next.Line, "next\r\n");
}

TEST(LineReader, LineAtTheCapIsTakenAndOneByteMoreIsNot) {
  TPair pair;
  TgwLineReader reader(pair.Transport.get());
  const std::string atCap(MaxCommandLine - 2, 'y');
  std::thread writer([&] { pair.Send(atCap + "\r\n" + atCap + "y\r\nend\n"); });
  const TgwReadLine first = reader.ReadLine(NoLimit);
  const TgwReadLine second = reader.ReadLine(NoLimit);
  const TgwReadLine third = reader.ReadLine(NoLimit);
  writer.join();
  EXPECT_EQ(first.Line, atCap + "\r\n");
  EXPECT_EQ(second.Status, lsTooLong);
  EXPECT_EQ(third.Line, "end\n");
}

TEST(LineReader, PeerClosingMidLineHandsOverThePartialLine) {
  TPair pair;
  TgwLineReader reader(pair.Transport.get());
  pair.Send("whole\r\npart");
  pair.ClosePeer();
  EXPECT_EQ(reader.ReadLine(NoLimit).Line, "whole\r\n");
  const TgwReadLine partial = reader.ReadLine(NoLimit);
  EXPECT_EQ(partial.Status, lsClosed);
  EXPECT_EQ(partial.Line, "part");
  EXPECT_FALSE(pair.Transport->Connected());
}

TEST(LineReader, NothingWithinTheTimeLimitClosesTheConnection) {
  TPair pair;
  TgwLineReader reader(pair.Transport.get());
  const TgwReadLine read = reader.ReadLine(0);
  EXPECT_EQ(read.Status, lsTimedOut);
  EXPECT_FALSE(pair.Transport->Connected());
}

TEST(LineReader, MessageEndsAtTheDotLineAndLeavesTheNextCommand) {
  const struct {
    const char* label;
    const char* input;
    const char* text;
  } cases[] = {
      {"CrLf", "a\r\n..b\r\n.\r\nQUIT\r\n", "a\r\n..b\r\n.\r\n"},
      {"BareLf", "a\n.\nQUIT\r\n", "a\n.\n"},
      {"OnlyTheTerminator", ".\r\nQUIT\r\n", ".\r\n"},
      {"DotLineWithTextIsNoTerminator", ".x\r\n.\r\nQUIT\r\n", ".x\r\n.\r\n"},
  };
  for (const auto& c : cases) {
    TPair pair;
    TgwLineReader reader(pair.Transport.get());
    pair.Send(c.input);
    const TgwReadMsgResult msg = reader.ReadMsg(1024, NoLimit);
    EXPECT_TRUE(msg.Complete) << c.label;
    EXPECT_EQ(msg.Text, c.text) << c.label;
    EXPECT_EQ(reader.ReadLine(NoLimit).Line, "QUIT\r\n") << c.label;
  }
}

TEST(LineReader, MessageOverTheLimitIsReadToItsEndAndDropped) {
  TPair pair;
  TgwLineReader reader(pair.Transport.get());
  pair.Send("12345678\r\n.\r\n123456789\r\n.\r\nnext\r\n");
  const TgwReadMsgResult atLimit = reader.ReadMsg(10, NoLimit);
  EXPECT_TRUE(atLimit.Complete);
  EXPECT_FALSE(atLimit.TooLarge);
  const TgwReadMsgResult over = reader.ReadMsg(10, NoLimit);
  EXPECT_TRUE(over.Complete);
  EXPECT_TRUE(over.TooLarge);
  EXPECT_EQ(over.Text, "");
  EXPECT_EQ(reader.ReadLine(NoLimit).Line, "next\r\n");
}

TEST(LineReader, MessageCutByThePeerIsIncomplete) {
  TPair pair;
  TgwLineReader reader(pair.Transport.get());
  pair.Send("a\r\nb");
  pair.ClosePeer();
  const TgwReadMsgResult msg = reader.ReadMsg(1024, NoLimit);
  EXPECT_FALSE(msg.Complete);
  EXPECT_FALSE(msg.TimedOut);
}

// Sends `text` in pieces of `piece` bytes with a pause after each, the way a
// slow or hostile client does, until it is all sent or the reader hung up.
void Trickle(TPair& pair, std::string_view text, std::size_t piece, int pauseMs) {
  for (std::size_t pos = 0; pos < text.size(); pos += piece) {
    const std::string_view part = text.substr(pos, piece);
    if (::send(pair.Peer, part.data(), part.size(), MSG_NOSIGNAL) <= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
}

// Each byte comes well within the time limit, the whole line does not: the
// limit is the line's, so the session ends.
TEST(LineReader, LineTrickledPastTheTimeLimitTimesOut) {
  const struct {
    const char* label;
    int limitMs;
    TgwLineStatus status;
  } rows[] = {
      {"TrickleOutlastsTheLimit", 300, lsTimedOut},
      {"SameTrickleWithinTheLimit", 20000, lsLine},
  };
  for (const auto& r : rows) {
    TPair pair;
    TgwLineReader reader(pair.Transport.get());
    std::thread writer([&] { Trickle(pair, "GROUP fido.trickle.slowly\r\n", 1, 40); });
    const TgwReadLine read = reader.ReadLine(r.limitMs);
    if (r.status == lsTimedOut) ::shutdown(pair.Peer, SHUT_RDWR);
    writer.join();
    EXPECT_EQ(read.Status, r.status) << r.label;
    EXPECT_EQ(pair.Transport->Connected(), r.status == lsLine) << r.label;
  }
}

// A message has its time limit plus the time its size earns at the lowest
// rate taken: a steady sender of a large text gets through, a trickle not.
TEST(LineReader, MessageTimeLimitGrowsWithWhatArrives) {
  std::string steady;
  for (int i = 0; i < 200; ++i) steady += std::string(98, 'a' + i % 26) + "\r\n";
  const struct {
    const char* label;
    std::string text;
    std::size_t piece;
    int pauseMs;
    bool complete;
  } rows[] = {
      {"SteadySenderOutlastingTheLimit", steady + ".\r\n", 2000, 100, true},
      {"Trickle", "one\r\ntwo\r\nthree\r\n.\r\n", 1, 40, false},
  };
  for (const auto& r : rows) {
    TPair pair;
    TgwLineReader reader(pair.Transport.get());
    std::thread writer([&] { Trickle(pair, r.text, r.piece, r.pauseMs); });
    const TgwReadMsgResult msg = reader.ReadMsg(1 << 20, 300);
    if (!msg.Complete) ::shutdown(pair.Peer, SHUT_RDWR);
    writer.join();
    EXPECT_EQ(msg.Complete, r.complete) << r.label;
    EXPECT_EQ(msg.TimedOut, !r.complete) << r.label;
    if (r.complete) {
      EXPECT_EQ(msg.Text, r.text) << r.label;
    }
  }
}

// What arrived before a STARTTLS answer must not be read after it: the
// buffer is dropped and reading goes on from the new transport.
TEST(LineReader, DroppedBufferAndSwappedTransportReadOnlyTheNewStream) {
  TPair plain;
  TPair upgraded;
  TgwLineReader reader(plain.Transport.get());
  plain.Send("STARTTLS\r\nINJECTED\r\n");
  EXPECT_EQ(reader.ReadLine(NoLimit).Line, "STARTTLS\r\n");
  reader.DropBuffered();
  reader.SetTransport(upgraded.Transport.get());
  upgraded.Send("EHLO\r\n");
  EXPECT_EQ(reader.ReadLine(NoLimit).Line, "EHLO\r\n");
}

}  // namespace

// The limit is the text as the client meant it: a stuffed dot is not counted.
TEST(LineReader, MessageLimitCountsUnstuffedText) {
  struct Row {
    const char* label;
    const char* input;
    bool tooLarge;
  } rows[] = {
      {"StuffedDotsFit", "..345678\r\n.\r\n", false},
      {"DotLinesFit", "..\r\n..\r\n12\r\n.\r\n", false},
      {"OverEvenUnstuffed", "..34567890\r\n.\r\n", true},
      {"BareLfOver", "1234567890\n.\n", true},
  };
  for (const auto& r : rows) {
    TPair pair;
    TgwLineReader reader(pair.Transport.get());
    pair.Send(std::string(r.input) + "next\r\n");
    const TgwReadMsgResult msg = reader.ReadMsg(10, NoLimit);
    EXPECT_TRUE(msg.Complete) << r.label;
    EXPECT_EQ(msg.TooLarge, r.tooLarge) << r.label;
    EXPECT_EQ(reader.ReadLine(NoLimit).Line, "next\r\n") << r.label;
  }
}
