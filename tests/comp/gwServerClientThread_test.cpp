// The session thread: line reading and its limits, the message reader,
// replies, traffic lines, secrets, the exception path and the pure helpers.
#include "comp/gwServerClientThread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "e2e/EchoEngine.h"
#include "support/TestClient.h"

namespace {

struct SessionFixture : ::testing::Test {
  TEchoServer server;
  TLogCapture log{server};
  // The server logs while it closes: close it before the capture goes.
  void TearDown() override { server.Close(); }

  void Start(int logLevel = 2) {
    TgwServerSettings settings = server.Settings();
    settings.LogLevel = logLevel;
    server.SetSettings(settings);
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
  EXPECT_GE(log.IndexOf("] In: bare\n"), 0);
}

TEST_F(SessionFixture, LineBrokenAcrossSegmentsIsJoined) {
  Start();
  TTestClient client(Port());
  client.ReadLine();
  client.Send("hel");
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
  EXPECT_EQ(client.ReadLine(), "240 10 bytes received\r\n");
}

TEST_F(SessionFixture, OverLongCommandLineIsDroppedAndTheSessionGoesOn) {
  Start(1);
  TTestClient client(Port());
  client.ReadLine();
  client.Send(std::string(200 * 1024, 'x') + "\r\nafter\r\n");
  EXPECT_EQ(client.ReadLine(), "500 Line too long\r\n");
  EXPECT_EQ(client.ReadLine(), "250 after\r\n");
}

TEST_F(SessionFixture, LineAtTheCapIsTaken) {
  Start(1);
  TTestClient client(Port());
  client.ReadLine();
  const std::string word(MaxCommandLine - 2, 'y');
  client.Send(word + "\r\n");
  EXPECT_EQ(client.ReadLine(), "250 " + word + "\r\n");
}

TEST_F(SessionFixture, EscapingErrorEndsTheSessionWithoutReplyAndRetiresTheThread) {
  TgwServerSettings settings = server.Settings();
  settings.ThreadCacheSize = 5;
  server.SetSettings(settings);
  Start(1);
  TTestClient client(Port());
  client.ReadLine();
  client.Send("FAIL\r\n");
  EXPECT_EQ(client.ReadAll(), "");
  ASSERT_TRUE(log.WaitFor("] stoped"));
  const int error = log.IndexOf("Exception EgwError in module ");
  ASSERT_GE(error, 0);
  EXPECT_NE(log.Lines()[static_cast<std::size_t>(error)].find(". Unable open base\n"), std::string::npos);
}

TEST_F(SessionFixture, IdleClientIsDisconnected) {
  TgwServerSettings settings = server.Settings();
  settings.IdleTimeout = 100;
  server.SetSettings(settings);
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
  EXPECT_EQ(client.ReadLine(), "250 " + std::to_string(TgwServerClientThread::GetUTC()) + "\r\n");
}

struct TrafficCase {
  const char* label;
  int level;
  const char* send;
  const char* expectIn;   // "" = no inbound line expected
  const char* expectOut;  // "" = no outbound line expected
};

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
    EXPECT_TRUE(log.Lines().empty());
  }
}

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

TEST_F(SessionFixture, SecretAnswerLineIsMasked) {
  Start(4);
  {
    TTestClient client(Port());
    client.ReadLine();
    client.Send("SECRET\r\n");
    client.ReadLine();
    client.Send("c2VjcmV0\r\nQUIT\r\n");
    client.ReadAll();
  }
  ASSERT_TRUE(log.WaitFor("Connection dropped"));
  EXPECT_EQ(log.Count("In: c2VjcmV0"), 0);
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
  for (const auto& c : cases)
    EXPECT_EQ(TgwServerClientThread::FormatAnswer(c.code, c.text), c.expected) << c.label;
}

struct CommandCase {
  const char* label;
  const char* command;
  const char* line;
  bool matches;
  const char* rest;
};

TEST(IsCommand, IsACaseInsensitivePrefixTestWithATrimmedRest) {
  const CommandCase cases[] = {
      {"GroupLowerCommand", "group", "GROUP fido.test\r\n", true, "fido.test"},
      {"PrefixWithoutBoundary", "LIST", "LISTGROUP x\r\n", true, "GROUP x"},
      {"LongerCommandFirst", "LISTGROUP", "LIST\r\n", false, ""},
      {"ControlCharsTrimmed", "XOVER", "xover \t 1-5 \t\r\n", true, "1-5"},
      {"NoArgument", "QUIT", "QUIT\r\n", true, ""},
      {"Other", "QUIT", "HELP\r\n", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TgwServerClientThread::IsCommand(c.command, c.line), c.matches) << c.label;
    std::string rest = "unchanged";
    EXPECT_EQ(TgwServerClientThread::IsCommand(c.command, c.line, rest), c.matches) << c.label;
    EXPECT_EQ(rest, c.matches ? c.rest : "unchanged") << c.label;
  }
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
  for (const auto& c : cases) EXPECT_EQ(TgwServerClientThread::TrafficText(c.text, c.level), c.expected) << c.label;
}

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
    const TgwRfcMessage parts = TgwServerClientThread::SplitRfcMessage(c.message);
    EXPECT_EQ(parts.Headers, c.headers) << c.label;
    EXPECT_EQ(parts.Body, c.body) << c.label;
  }
}

TEST(GenMsgName, IsTheUtcTimeWithMilliseconds) {
  EXPECT_TRUE(std::regex_match(TgwServerClientThread::GenMsgName(), std::regex("\\d{14}-\\d{3}\\.m")));
}

class ZoneGuard {
public:
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) FOld = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (FOld)
      setenv("TZ", FOld->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  std::optional<std::string> FOld;
};

TEST(GetUTC, IsUtcMinusLocalInWholeHoursWithDaylightSaving) {
  const struct {
    const char* label;
    const char* zone;
    int expected;
  } cases[] = {
      {"Utc", "UTC0", 0},
      {"EastOfGreenwich", "MSK-3", -3},
      {"WestOfGreenwich", "EST5", 5},
      {"HalfHourTruncated", "IST-5:30", -5},
      // Daylight saving time the whole year round: the current offset counts.
      {"DaylightSavingInEffect", "XST5XDT,J1/0,J365/25", 4},
  };
  for (const auto& c : cases) {
    ZoneGuard zone(c.zone);
    EXPECT_EQ(TgwServerClientThread::GetUTC(), c.expected) << c.label;
  }
}

class BoxesThread : public TgwServerClientThread {};

TEST(SetBoxesPath, DropsOneTrailingSeparator) {
  const struct {
    const char* label;
    const char* path;
    const char* expected;
  } cases[] = {
      {"Backslash", "C:\\BOXES\\", "C:\\BOXES"},
      {"TwoBackslashesKeepOne", "C:\\BOXES\\\\", "C:\\BOXES\\"},
      {"Slash", "/var/boxes/", "/var/boxes"},
      {"NoSeparator", "/var/boxes", "/var/boxes"},
      {"Empty", "", ""},
  };
  for (const auto& c : cases) {
    BoxesThread thread;
    thread.SetBoxesPath(c.path);
    EXPECT_EQ(thread.GetBoxesPath(), c.expected) << c.label;
  }
}

}  // namespace
