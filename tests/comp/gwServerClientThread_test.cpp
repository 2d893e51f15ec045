// The session thread: line reading and its limits, the message reader,
// replies, traffic lines, secrets and the exception path, through the test
// engine.
#include "comp/gwServerClientThread.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>


#include "comp/UtcOffset.h"
#include "e2e/EchoEngine.h"
#include "support/TestClient.h"
#include "support/TestServer.h"

namespace {

struct SessionFixture : ::testing::Test {
  TEchoServer server;
  TLogCapture log{server};
  // The server logs while it closes: close it before the capture goes.
  void TearDown() override { server.Close(); }

  // The log level must be set before Open; level 2 is the lowest at which the traffic lines these
  // checks search for appear.
  void Start(int logLevel = 2) {
    mgtest::EditSettings(server, [&](TgwServerSettings& s) { s.LogLevel = logLevel; });
    server.Open();
  }
  int Port() const { return server.GetListenPort(); }
};

TEST_F(SessionFixture, TwoCommandsInOneSegmentGetTwoReplies) {
  Start();
  TTestClient client(Port());
  client.ReadLine();
  client.Send("one\r\ntwo\r\n");
  EXPECT_EQ(client.ReadLine(), "250 one\r\n");
  EXPECT_EQ(client.ReadLine(), "250 two\r\n");
}

TEST_F(SessionFixture, BareLineFeedEndsALine) {
  Start();
  TTestClient client(Port());
  client.ReadLine();
  client.Send("bare\nnext\r\n");
  EXPECT_EQ(client.ReadLine(), "250 bare\r\n");
  EXPECT_EQ(client.ReadLine(), "250 next\r\n");
  // Traffic lines end with a single newline, so the bare-LF line is logged without any carriage
  // return.
  EXPECT_GE(log.IndexOf("] In: bare\n"), 0);
}

TEST_F(SessionFixture, LineBrokenAcrossSegmentsIsJoined) {
  Start();
  TTestClient client(Port());
  client.ReadLine();
  client.Send("hel");
  // The pause makes the two sends likely to arrive as separate reads, so the reader must join the
  // halves into one line.
  usleep(20000);
  client.Send("lo\r\n");
  EXPECT_EQ(client.ReadLine(), "250 hello\r\n");
}

TEST_F(SessionFixture, ClientClosingMidLineHandsOverThePartialLine) {
  Start();
  {
    TTestClient client(Port());
    client.ReadLine();
    client.Send("partial");
    // Only the write side is shut down; the server sees end of input with "partial" still
    // unterminated and still logs it as a line.
    client.ShutdownWrite();
    EXPECT_EQ(client.ReadAll(), "");
  }
  EXPECT_TRUE(log.WaitFor("] In: partial\n"));
}

TEST_F(SessionFixture, MessageEndsAtTheDotLineAndTheNextCommandFollows) {
  Start();
  TTestClient client(Port());
  client.ReadLine();
  client.Send("MSG\r\n");
  EXPECT_EQ(client.ReadLine(), "340 Send message, end with \".\"\r\n");
  client.Send("line one\r\n..dotted\r\n.\r\nQUIT\r\n");
  // 19 bytes = 10 for "line one\r\n" plus 9 for ".dotted\r\n": one leading dot is removed before
  // counting, and the echoed block shows it doubled again on the wire.
  EXPECT_EQ(client.ReadLine(), "240 19 bytes received\r\n");
  EXPECT_EQ(client.ReadMultiLine(),
            (std::vector<std::string>{"line one\r\n", "..dotted\r\n", ".\r\n"}));
  EXPECT_EQ(client.ReadLine(), "205 Bye\r\n");
}

TEST_F(SessionFixture, MessageTerminatorWithBareLineFeeds) {
  Start();
  TTestClient client(Port());
  client.ReadLine();
  client.Send("MSG\n");
  client.ReadLine();
  client.Send("a\n.\nQUIT\n");
  // "a\n" counts as 2 bytes, so a body with bare line feeds is measured as received, and a lone
  // "." with LF still ends the message.
  EXPECT_EQ(client.ReadLine(), "240 2 bytes received\r\n");
  client.ReadMultiLine();
  EXPECT_EQ(client.ReadLine(), "205 Bye\r\n");
}

TEST_F(SessionFixture, EmptyMessageIsJustTheDotLine) {
  Start();
  TTestClient client(Port());
  client.ReadLine();
  client.Send("MSG\r\n");
  client.ReadLine();
  client.Send(".\r\n");
  EXPECT_EQ(client.ReadLine(), "240 0 bytes received\r\n");
}

TEST_F(SessionFixture, OverLongMessageIsReadToItsEndAndRefused) {
  server.MaxMsgSize = 100;
  Start(1);
  TTestClient client(Port());
  client.ReadLine();
  client.Send("MSG\r\n");
  client.ReadLine();
  std::string big;
  // 1000 lines of 42 bytes, far past MaxMsgSize 100; the refusal comes only after the terminator,
  // and QUIT is then answered, so the whole body was read rather than treated as commands.
  for (int i = 0; i < 1000; ++i) big += "0123456789012345678901234567890123456789\r\n";
  client.Send(big + ".\r\nQUIT\r\n");
  EXPECT_EQ(client.ReadLine(), "441 Message too large\r\n");
  EXPECT_EQ(client.ReadLine(), "205 Bye\r\n");
}

TEST_F(SessionFixture, MessageAtTheLimitIsTaken) {
  server.MaxMsgSize = 10;
  Start(1);
  TTestClient client(Port());
  client.ReadLine();
  client.Send("MSG\r\n");
  client.ReadLine();
  client.Send("12345678\r\n.\r\n");
  // "12345678\r\n" is exactly 10 bytes, equal to MaxMsgSize, so a message at the limit is
  // accepted.
  EXPECT_EQ(client.ReadLine(), "240 10 bytes received\r\n");
}

TEST_F(SessionFixture, OverLongCommandLineIsDroppedAndTheSessionGoesOn) {
  Start(1);
  TTestClient client(Port());
  client.ReadLine();
  // A 200 KiB line is answered with one 500 and then discarded; the following "after" line is
  // still read and answered normally.
  client.Send(std::string(200 * 1024, 'x') + "\r\nafter\r\n");
  EXPECT_EQ(client.ReadLine(), "500 Line too long\r\n");
  EXPECT_EQ(client.ReadLine(), "250 after\r\n");
}

TEST_F(SessionFixture, LineAtTheCapIsTaken) {
  Start(1);
  TTestClient client(Port());
  client.ReadLine();
  // MaxCommandLine - 2 characters plus CRLF is exactly MaxCommandLine bytes, so the cap includes
  // the line ending and a line of that length is accepted.
  const std::string word(MaxCommandLine - 2, 'y');
  client.Send(word + "\r\n");
  EXPECT_EQ(client.ReadLine(), "250 " + word + "\r\n");
}

TEST_F(SessionFixture, EscapingErrorEndsTheSessionWithoutReplyAndRetiresTheThread) {
  // With a cache of 5 the thread would normally return to the pool; the stop line shows that an
  // escaping exception ends the thread instead.
  mgtest::EditSettings(server, [&](TgwServerSettings& s) { s.ThreadCacheSize = 5; });
  Start(1);
  TTestClient client(Port());
  client.ReadLine();
  client.Send("FAIL\r\n");
  EXPECT_EQ(client.ReadAll(), "");
  ASSERT_TRUE(log.WaitFor("] stoped"));
  const int error = log.IndexOf("Exception EgwError in module ");
  ASSERT_GE(error, 0);
  // The exception line names the error class and its message, and the client receives nothing at
  // all.
  EXPECT_NE(log.Lines()[static_cast<std::size_t>(error)].find(". Unable open base\n"), std::string::npos);
}

TEST_F(SessionFixture, IdleClientIsDisconnected) {
  // With a short idle time-out, a client that sends nothing gets the greeting, then end of stream.
  mgtest::EditSettings(server, [&](TgwServerSettings& s) { s.IdleTimeout = 100; });
  Start(1);
  TTestClient client(Port());
  EXPECT_EQ(client.ReadLine(), "200 Echo server ready\r\n");
  EXPECT_EQ(client.ReadAll(), "");
  EXPECT_TRUE(log.WaitFor("Idle time-out, connection closed"));
}

TEST_F(SessionFixture, UtcOffsetIsTakenInPrepare) {
  Start();
  TTestClient client(Port());
  client.ReadLine();
  client.Send("UTC\r\n");
  // The reply must equal the offset the test computes itself, so the offset must not change
  // between the session start and this call.
  EXPECT_EQ(client.ReadLine(), "250 " + std::to_string(GetUTC()) + "\r\n");
}

struct TrafficCase {
  const char* label;
  int level;
  const char* send;
  const char* expectIn;   // "" = no inbound line expected
  const char* expectOut;  // "" = no outbound line expected
};

// Combines the session fixture with a TrafficCase parameter so each case starts its own server at
// its own level.
class TrafficFixture : public SessionFixture, public ::testing::WithParamInterface<TrafficCase> {};

TEST_P(TrafficFixture, TrafficLinesFollowTheLevel) {
  Start(GetParam().level);
  {
    TTestClient client(Port());
    client.ReadLine();
    client.Send(GetParam().send);
    client.ReadLine();
    client.Send("QUIT\r\n");
    client.ReadAll();
  }
  // Closing first makes sure every line from the finished session has been logged before it is
  // searched.
  server.Close();
  if (*GetParam().expectIn) {
    EXPECT_GE(log.IndexOf(GetParam().expectIn), 0) << GetParam().expectIn;
  } else {
    EXPECT_EQ(log.Count("] In: "), 0);
  }
  if (*GetParam().expectOut) {
    EXPECT_GE(log.IndexOf(GetParam().expectOut), 0) << GetParam().expectOut;
  }
  if (GetParam().level == 0) {
    // At level 0 the capture receives no lines at all, not even connection events.
    EXPECT_TRUE(log.Lines().empty());
  }
}

// Level 1 logs connection events but no traffic; level 2 logs the first line of each; level 3
// marks a cut multi-line reply with " <...>"; level 4 keeps the full text, hence the CRLF before
// each entry's final newline. Password arguments are masked at every level.
INSTANTIATE_TEST_SUITE_P(
    Levels, TrafficFixture,
    ::testing::Values(
        TrafficCase{"LevelZeroNothing", 0, "hi\r\n", "", ""},
        TrafficCase{"LevelOneNoTraffic", 1, "hi\r\n", "", "TCP/IP: Connection dropped"},
        TrafficCase{"LevelTwoFirstLine", 2, "hi\r\n", "] In: hi\n", "] Out: 250 hi\n"},
        TrafficCase{"LevelThreeListingCut", 3, "LIST 200\r\n", "] In: LIST 200\n",
                    "] Out: 215 Listing follows <...>\n"},
        TrafficCase{"LevelFourListingInFull", 4, "LIST 2\r\n", "] In: LIST 2\r\n\n",
                    "] Out: 215 Listing follows\r\nline 1\r\nline 2\r\n.\n"},
        TrafficCase{"PasswordMasked", 2, "PASS secret\r\n", "] In: PASS *****\n", "] Out: 281"},
        TrafficCase{"AuthinfoPassMaskedInFull", 4, "authinfo pass secret\r\n",
                    "] In: authinfo pass *****\r\n\n", "] Out: 281"}),
    [](const auto& info) { return std::string(info.param.label); });

// Level 4 logs full text, so the check shows masking also covers the answer line sent after
// SECRET, not only the command's argument.
TEST_F(SessionFixture, SecretAnswerLineIsMasked) {
  Start(4);
  {
    TTestClient client(Port());
    client.ReadLine();
    client.Send("SECRET\r\n");
    client.ReadLine();
    client.Send("c2VjcmV0\r\n");
    EXPECT_EQ(client.ReadLine(), "235 8 bytes taken\r\n");
    client.Send("QUIT\r\n");
    client.ReadAll();
  }
  ASSERT_TRUE(log.WaitFor("Connection dropped"));
  EXPECT_EQ(log.Count("In: c2VjcmV0"), 0);
  // The whole secret line is replaced by asterisks while its CRLF stays, and the next command,
  // QUIT, is logged unmasked.
  EXPECT_GE(log.IndexOf("] In: *****\r\n"), 0);
  EXPECT_GE(log.IndexOf("] In: QUIT"), 0);
}

struct AnswerCase {
  const char* label;
  int code;
  const char* text;
  const char* expected;
};

TEST(SendAnswer, FormatsTheCodeWithAtLeastThreeDigits) {
  const AnswerCase cases[] = {
      {"Padded", 5, "x", "005 x"},
      {"Plain", 200, "ready", "200 ready"},
      {"Wider", 1234, "x", "1234 x"},
      {"EmptyText", 250, "", "250 "},
  };
  // The code is padded with zeros to at least three digits (5 becomes "005") but never cut (1234
  // stays whole), and a single space always follows.
  for (const auto& c : cases)
    EXPECT_EQ(TgwServerClientThread::FormatAnswer(c.code, c.text), c.expected) << c.label;
}

TEST(TrafficText, CutsAtTheFirstCrBelowLevelFour) {
  const struct {
    const char* label;
    const char* text;
    int level;
    const char* expected;
  } cases[] = {
      {"SingleLine", "200 ok\r\n", 3, "200 ok"},
      {"MultiLine", "215 list\r\na\r\n.", 2, "215 list <...>"},
      {"LevelFourKeepsAll", "215 list\r\na\r\n.", 4, "215 list\r\na\r\n."},
      {"BareLineFeedKept", "bare\n", 2, "bare\n"},
      {"CrWithOneMoreByte", "x\r.", 2, "x"},
  };
  // Only a CR cuts below level 4: "200 ok\r\n" and "x\r." lose everything from the CR with no
  // marker, the multi-line reply gets " <...>", and a bare LF is kept.
  for (const auto& c : cases) EXPECT_EQ(TgwServerClientThread::TrafficText(c.text, c.level), c.expected) << c.label;
}

// A tiny engine for the loop itself: a command behind a login, a secret
// argument, a block reply and a command that ends the session.
class TLoopThread : public TgwServerClientThread {
protected:
  // Resets the login at each greeting, so a thread taken back from the pool does not carry a
  // previous session's login into the next one.
  void Greet() override {
    FLoggedIn = false;
    SendAnswer(200, "ready");
  }
  // The same shared table drives lookup and dispatch; the rows below show matching ignores case
  // and leading blanks.
  std::optional<TgwCommandMatch> FindCommand(std::string_view line) const override {
    return FindCommandIn(Commands(), line);
  }
  void RunCommand(std::size_t index, const std::string& arg) override {
    RunCommandIn(Commands(), *this, index, arg);
  }
  void ReplyUnknownCommand() override { SendAnswer(599, "what?"); }
  void ReplyLineTooLong() override { SendAnswer(598, "too long"); }
  void ReplyServiceUnavailable(std::string_view reason) override { SendAnswer(400, reason); }
  // Consulted for entries flagged cmdNeedsLogin; USE gets ReplyLoginRequired until a LOGIN with
  // the right argument.
  bool LoginSatisfied() const override { return FLoggedIn; }
  void ReplyLoginRequired() override { SendAnswer(597, "login first"); }

private:
  static std::span<const TgwCommand<TLoopThread>> Commands() {
    using T = TLoopThread;
    // Static storage keeps the returned span valid after the call. cmdSecretArg masks LOGIN's
    // argument in traffic lines, and cmdEndsSession makes BYE the last command answered.
    static constexpr TgwCommand<T> table[] = {
        {"USE", &T::ProcessUSE, cmdNeedsLogin},
        {"LOGIN", &T::ProcessLOGIN, cmdSecretArg},
        {"BLOCK", &T::ProcessBLOCK},
        {"LONG", &T::ProcessLONG},
        {"BYE", &T::ProcessBYE, cmdEndsSession},
    };
    return table;
  }
  void ProcessUSE(const std::string& arg) { SendAnswer(250, "using " + arg); }
  void ProcessLOGIN(const std::string& arg) {
    // Any argument other than "right" leaves the session logged out, even after an earlier
    // successful login.
    FLoggedIn = arg == "right";
    SendAnswer(FLoggedIn ? 281 : 481, FLoggedIn ? "welcome" : "no");
  }
  void ProcessBLOCK(const std::string&) {
    TgwTextWriter block = BeginText(215, "block");
    // The writer turns ".a\nb" into "..a\r\n" and "b\r\n" and closes the block with ".\r\n", as
    // the loop test reads back.
    block.Write(".a\nb");
    block.Finish();
  }
  // Lines of 1000 bytes, written in pieces that cut through line ends.
  void ProcessLONG(const std::string& arg) {
    std::string text;
    // Each line is 998 letters plus CRLF, 1000 bytes; the letter cycles a to z by i % 26.
    for (int i = 0; i < std::stoi(arg); ++i) text += std::string(998, 'a' + i % 26) + "\r\n";
    TgwTextWriter block = BeginText(215, "long");
    // 777 does not divide 1000, so the pieces split lines and sometimes the CR from its LF, and
    // the writer must still join them correctly.
    for (std::size_t pos = 0; pos < text.size(); pos += 777) block.Write(text.substr(pos, 777));
    block.Finish();
  }
  void ProcessBYE(const std::string&) { SendAnswer(205, "bye"); }

  bool FLoggedIn = false;
};

class TLoopServer : public TgwServer {
public:
  // Closing in the destructor stops the session threads while this object, and the thread type it
  // creates, still exist.
  ~TLoopServer() override { Close(); }

protected:
  // Each pooled thread gets its own TLoopThread, and with it its own login flag.
  std::unique_ptr<TgwServerClientThread> GetThread() override { return std::make_unique<TLoopThread>(); }
};

struct LoopFixture : ::testing::Test {
  TLoopServer server;
  TLogCapture log{server};
  void TearDown() override { server.Close(); }
  int Start(int logLevel) {
    mgtest::EditSettings(server, [&](TgwServerSettings& s) { s.LogLevel = logLevel; });
    server.Open();
    return server.GetListenPort();
  }
};

TEST_F(LoopFixture, TheLoopRefusesInTheEnginesWordsAndRunsTheTable) {
  TTestClient client(Start(1));
  EXPECT_EQ(client.ReadLine(), "200 ready\r\n");
  const struct {
    const char* label;
    std::string send;
    const char* reply;
  } rows[] = {
      {"Unknown", "HELO\r\n", "599 what?\r\n"},
      {"NeedsLogin", "USE x\r\n", "597 login first\r\n"},
      {"WrongLogin", "LOGIN wrong\r\n", "481 no\r\n"},
      {"Login", "login right\r\n", "281 welcome\r\n"},
      {"AfterLogin", "USE x\r\n", "250 using x\r\n"},
      {"EmptyLine", "\r\n", "599 what?\r\n"},
      {"BlanksOnly", " \t \r\n", "599 what?\r\n"},
      {"NulOnly", std::string("\0\0\r\n", 4), "599 what?\r\n"},
      {"BareLfOnly", "\n", "599 what?\r\n"},
      {"TooLong", std::string(MaxCommandLine + 10, 'z') + "\r\n", "598 too long\r\n"},
      {"AfterTooLong", "USE z\r\n", "250 using z\r\n"},
  };
  // Empty, blank-only, NUL-only and bare-LF lines all go to ReplyUnknownCommand, and an over-long
  // line goes to ReplyLineTooLong without ending the session.
  for (const auto& row : rows) {
    client.Send(row.send);
    EXPECT_EQ(client.ReadLine(), row.reply) << row.label;
  }
  // Three commands in one send: BYE ends the session, so "USE never" is read but never answered
  // and the stream then closes.
  client.Send("BLOCK\r\nBYE\r\nUSE never\r\n");
  EXPECT_EQ(client.ReadMultiLine(), (std::vector<std::string>{"215 block\r\n", "..a\r\n", "b\r\n", ".\r\n"}));
  EXPECT_EQ(client.ReadLine(), "205 bye\r\n");
  EXPECT_EQ(client.ReadAll(), "");
}

// A block past the writer's buffer goes out before it ends; below level 4 it
// is still one traffic line, at level 4 its pieces add up to all of it.
TEST_F(LoopFixture, LongBlockArrivesWholeAndIsLoggedByLevel) {
  // Each round closes the previous server (the first Close finds none open) and clears the log, so
  // each level is checked on its own fresh session.
  for (const int level : {3, 4}) {
    server.Close();
    log.Clear();
    TTestClient client(Start(level));
    client.ReadLine();
    client.Send("LONG 300\r\nBYE\r\n");
    const std::vector<std::string> lines = client.ReadMultiLine();
    // 302 lines = the status line, 300 body lines and the terminator.
    ASSERT_EQ(lines.size(), 302u) << level;
    EXPECT_EQ(lines[0], "215 long\r\n");
    EXPECT_EQ(lines[300], std::string(998, 'a' + 299 % 26) + "\r\n");
    EXPECT_EQ(client.ReadLine(), "205 bye\r\n");
    ASSERT_TRUE(log.WaitFor("Connection dropped"));
    std::string logged;
    int pieces = 0;
    for (const auto& entry : log.Lines()) {
      const std::size_t out = entry.find("] Out: ");
      if (out == std::string::npos || entry.find("Out: 200 ") != std::string::npos ||
          entry.find("Out: 205 ") != std::string::npos)
        continue;
      // Skips the 7 characters of "] Out: " and drops the entry's trailing newline, leaving
      // exactly the logged text.
      logged += entry.substr(out + 7, entry.size() - out - 8);
      ++pieces;
    }
    if (level == 3) {
      EXPECT_EQ(logged, "215 long <...>");
      continue;
    }
    std::string whole;
    for (const auto& line : lines) whole += line;
    EXPECT_EQ(logged, whole);
    EXPECT_GT(pieces, 1);
  }
}

struct LoopTrafficCase {
  const char* label;
  int level;
  const char* send;
  const char* expected;
};

class LoopTrafficFixture : public LoopFixture, public ::testing::WithParamInterface<LoopTrafficCase> {};

// The scope closes the client before the log is checked, and WaitFor then makes sure the session's
// lines are complete.
TEST_P(LoopTrafficFixture, SecretsAreMaskedAndBlocksLoggedAsOneLine) {
  {
    TTestClient client(Start(GetParam().level));
    client.ReadLine();
    client.Send(GetParam().send);
    client.Send("BYE\r\n");
    client.ReadAll();
  }
  ASSERT_TRUE(log.WaitFor("Connection dropped"));
  EXPECT_GE(log.IndexOf(GetParam().expected), 0) << GetParam().expected;
  // The secret must not appear in any logged line, whatever the level.
  EXPECT_EQ(log.Count("hunter2"), 0);
}

// Masking keeps the blanks and tab before the argument and applies only to LOGIN; USE's similar
// argument is logged as sent.
INSTANTIATE_TEST_SUITE_P(
    Levels, LoopTrafficFixture,
    ::testing::Values(
        LoopTrafficCase{"SecretFirstLine", 2, "LOGIN hunter2\r\n", "] In: LOGIN *****\n"},
        LoopTrafficCase{"SecretInFull", 4, "login \thunter2\r\n", "] In: login \t*****\r\n\n"},
        LoopTrafficCase{"SecretAfterLeadingBlanks", 2, "  LOGIN hunter2\r\n", "] In:   LOGIN *****\n"},
        LoopTrafficCase{"SecretOnlyOnTheLoginLine", 2, "USE hunter\r\n", "] In: USE hunter\n"},
        LoopTrafficCase{"BlockFirstLine", 3, "BLOCK\r\n", "] Out: 215 block <...>\n"},
        LoopTrafficCase{"BlockInFull", 4, "BLOCK\r\n", "] Out: 215 block\r\n..a\r\nb\r\n.\r\n\n"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
