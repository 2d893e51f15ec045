// The listening server: event order and log lines, blocked addresses, the
// per-address limit, the thread pool, open and close.
#include "comp/gwServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "base/gwError.h"
#include "config/TwitIpCfg.h"
#include "e2e/EchoEngine.h"
#include "support/TestClient.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"

namespace {

// Moves the file's stamp forward so that a refresh sees the edit even within
// one second of the previous write.
void TouchLater(const std::string& path, int seconds) {
  // Zero-initialised so the times added below start from whatever stat filled in.
  struct stat st {};
  ::stat(path.c_str(), &st);
  utimbuf times{st.st_atime + seconds, st.st_mtime + seconds};
  ::utime(path.c_str(), &times);
}

struct ServerFixture : ::testing::Test {
  mgtest::TTempDir dir;
  TEchoServer server;
  TLogCapture log{server};

  // Level 2 so that traffic lines appear alongside connection events.
  void SetUp() override {
    mgtest::EditSettings(server, [&](TgwServerSettings& s) { s.LogLevel = 2; });
  }
  // The server logs while it closes: close it before the capture goes.
  void TearDown() override { server.Close(); }
  int Port() const { return server.GetListenPort(); }
};

TEST_F(ServerFixture, SessionLeavesAcceptTrafficAndDroppedLinesInOrder) {
  server.Open();
  {
    TTestClient client(Port());
    EXPECT_EQ(client.ReadLine(), "200 Echo server ready\r\n");
    client.Send("hello\r\nQUIT\r\n");
    EXPECT_EQ(client.ReadLine(), "250 hello\r\n");
    EXPECT_EQ(client.ReadLine(), "205 Bye\r\n");
    // An empty ReadLine means the server closed the connection after answering QUIT.
    EXPECT_EQ(client.ReadLine(), "");
  }
  ASSERT_TRUE(log.WaitFor("Connection dropped"));
  const auto lines = log.Lines();
  ASSERT_GE(lines.size(), 7u);
  // The first four lines come in a fixed order: listen socket, accept with the remote address,
  // thread start, then the greeting as outbound traffic.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("TCP/IP: Listen socket \\d+\n"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("TCP/IP: Accept port=" + std::to_string(Port()) +
                                                     " socket handle=\\d+ New connection created\\. "
                                                     "Remote host: \\[127\\.0\\.0\\.1\\]\n")))
      << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("Server thread \\[ID=\\d+\\] starting\n"))) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex("\\[\\d+\\] Out: 200 Echo server ready\n"))) << lines[3];
  EXPECT_LT(log.IndexOf("] In: hello"), log.IndexOf("] Out: 250 hello"));
  EXPECT_LT(log.IndexOf("] Out: 205 Bye"), log.IndexOf("TCP/IP: Connection dropped. Remote host: [127.0.0.1]\n"));
  // One session counted for the single client.
  EXPECT_EQ(server.GetTotalSessions(), 1);
}

TEST_F(ServerFixture, LogLinesCarryTheStampAndReachTheFile) {
  const std::string logName = dir.File("server.log");
  mgtest::EditSettings(server, [&](TgwServerSettings& s) { s.LogName = logName; s.LogLevel = 1; });
  // Log works without Open: the line is written to the file with the date, a time with
  // milliseconds and the text.
  server.Log("hello\n");
  const std::string text = mgtest::ReadFile(logName);
  EXPECT_TRUE(std::regex_match(text, std::regex("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3} hello\n")))
      << text;
}

TEST_F(ServerFixture, LogLevelZeroLogsNothingAnywhere) {
  const std::string logName = dir.File("server.log");
  mgtest::EditSettings(server, [&](TgwServerSettings& s) { s.LogName = logName; s.LogLevel = 0; });
  server.Open();
  {
    TTestClient client(Port());
    client.ReadLine();
    client.Send("QUIT\r\n");
    client.ReadAll();
  }
  server.Close();
  EXPECT_TRUE(log.Lines().empty());
  // At level 0 the log file is never created, not just left empty.
  EXPECT_FALSE(std::filesystem::exists(logName));
}

TEST_F(ServerFixture, AnUnwritableLogFileIsSkipped) {
  mgtest::EditSettings(server, [&](TgwServerSettings& s) {
    s.LogName = dir.File("no/such/dir/server.log");
  });
  // A log file that cannot be opened is skipped, and the capture still gets the line exactly once.
  server.Log("still delivered\n");
  EXPECT_EQ(log.Count("still delivered"), 1);
}

struct TwitCase {
  const char* label;
  const char* lines;
  bool blocked;
};

class TwitFixture : public ServerFixture, public ::testing::WithParamInterface<TwitCase> {};

TEST_P(TwitFixture, BlockedAddressGetsNoGreetingAndLeavesThreeLinesInOrder) {
  const std::string cfgName = dir.File("marlgate.cfg");
  mgtest::WriteFile(cfgName, GetParam().lines);
  TTwitIpCfg twits;
  twits.SetPath(cfgName);
  // The server only holds a pointer to the list, so twits must outlive every connection made here.
  server.SetTwitIpCfg(&twits);
  std::mutex lock;
  std::condition_variable changed;
  int accepted = 0;
  // Counts accept events under a lock, since the handler runs on a server thread while the test
  // waits below.
  server.OnHostAccept = [&](TgwServer&, TgwClientConnection&) {
    std::lock_guard guard(lock);
    ++accepted;
    changed.notify_all();
  };
  server.Open();
  TTestClient client(Port());
  const std::string first = client.ReadLine();
  if (!GetParam().blocked) {
    EXPECT_EQ(first, "200 Echo server ready\r\n");
    return;
  }
  EXPECT_EQ(first, "");
  ASSERT_TRUE(log.WaitFor("refused by twit"));
  const int accept = log.IndexOf("TCP/IP: Accept port=");
  const int dropped = log.IndexOf("TCP/IP: Connection dropped. Remote host: [127.0.0.1]");
  const int refused = log.IndexOf("TCP/IP: Connection refused by twit condition. Socket handle=");
  EXPECT_LT(accept, dropped);
  // The refusal line comes right after the dropped line, and both after the accept line; the
  // refused client still counts as a session.
  EXPECT_EQ(dropped + 1, refused);
  EXPECT_NE(log.Lines()[static_cast<std::size_t>(refused)].find("Remote host: [127.0.0.1]\n"), std::string::npos);
  EXPECT_EQ(server.GetTotalSessions(), 1);
  // The accept handler runs after the refusal is logged.
  std::unique_lock guard(lock);
  EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return accepted > 0; }));
  EXPECT_EQ(accepted, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, TwitFixture,
    ::testing::Values(TwitCase{"ExactAddress", "TWITIPADDR 127.0.0.1\n", true},
                      TwitCase{"LowerCaseKeyword", "twitipaddr 127.0.0.1\n", true},
                      TwitCase{"Wildcard", "TWITIPADDR\t127.*\n", true},
                      TwitCase{"CharacterSet", "TWITIPADDR 127.0.0.[0-3]\n", true},
                      TwitCase{"OtherAddress", "TWITIPADDR 10.0.0.1\n", false},
                      TwitCase{"PrefixIsNotEnough", "TWITIPADDR 127.0.0.\n", false},
                      TwitCase{"ServiceListNotConsulted", "NNTPTWITIP 127.0.0.1\n", false},
                      TwitCase{"NoTwitLines", "NNTPPort 119\n", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ServerFixture, EditedBlockedLinesTakeEffectAtTheNextConnection) {
  const std::string cfgName = dir.File("marlgate.cfg");
  mgtest::WriteFile(cfgName, "TWITIPADDR 10.*\n");
  TTwitIpCfg twits;
  twits.SetPath(cfgName);
  server.SetTwitIpCfg(&twits);
  server.Open();
  {
    TTestClient client(Port());
    EXPECT_EQ(client.ReadLine(), "200 Echo server ready\r\n");
  }
  mgtest::WriteFile(cfgName, "TWITIPADDR 127.0.0.1\n");
  // The stamp is moved 5 seconds ahead so the list is read again even if the edit falls within the
  // same second as the first write.
  TouchLater(cfgName, 5);
  TTestClient blocked(Port());
  EXPECT_EQ(blocked.ReadLine(), "");
  EXPECT_TRUE(log.WaitFor("refused by twit"));
}

// Nobody can be told apart without the list: each client hears why it is
// not served, the log says so once, and service resumes with the file.
TEST_F(ServerFixture, UnreadableBlockedListAnswersUnavailableAndKeepsAccepting) {
  const std::string cfgName = dir.File("marlgate.cfg");
  mgtest::WriteFile(cfgName, "TWITIPADDR 10.*\n");
  TTwitIpCfg twits;
  twits.SetPath(cfgName);
  server.SetTwitIpCfg(&twits);
  server.Open();
  std::filesystem::remove(cfgName);
  for (int i = 0; i < 2; ++i) {
    TTestClient refused(Port());
    // Without the list every client gets this 400 and is closed; none is reported as refused by
    // twit.
    EXPECT_EQ(refused.ReadLine(), "400 Service temporarily unavailable: settings file cannot be read\r\n");
    EXPECT_EQ(refused.ReadAll(), "");
  }
  ASSERT_TRUE(log.WaitFor("Connection dropped"));
  // The read failure is logged once, however many clients hit it.
  EXPECT_EQ(log.Count("The settings file cannot be read: Unable open file '"), 1);
  EXPECT_EQ(log.Count("refused by twit"), 0);
  mgtest::WriteFile(cfgName, "TWITIPADDR 10.*\n");
  TouchLater(cfgName, 5);
  TTestClient served(Port());
  EXPECT_EQ(served.ReadLine(), "200 Echo server ready\r\n");
  // Once the file is back and newer, the next client is served and recovery is logged once.
  EXPECT_EQ(log.Count("The settings file can be read again"), 1);
}

// A stop lets the command under way finish and answer; a command sent after
// the stop began is answered as refused, and every connection then closes.
TEST_F(ServerFixture, CloseFinishesTheCommandUnderWayAndRefusesNewOnes) {
  server.Open();
  TTestClient posting(Port());
  TTestClient idle(Port());
  posting.ReadLine();
  idle.ReadLine();
  posting.Send("MSG\r\n");
  ASSERT_EQ(posting.ReadLine(), "340 Send message, end with \".\"\r\n");
  posting.Send("first\r\n");
  // Close blocks until sessions end, so it runs on its own thread while the test keeps both
  // clients talking.
  std::thread closer([&] { server.Close(); });
  ASSERT_TRUE(log.WaitFor("Stopping: waiting for 1 command(s) under way"));
  idle.Send("UTC\r\n");
  // The idle client's command, sent after the stop began, is refused and its connection closed.
  EXPECT_EQ(idle.ReadLine(), "400 Server shutting down\r\n");
  EXPECT_EQ(idle.ReadAll(), "");
  posting.Send("second\r\n.\r\n");
  // 15 bytes = 7 for "first\r\n" plus 8 for "second\r\n": the message under way finishes and is
  // answered before Close returns.
  EXPECT_EQ(posting.ReadLine(), "240 15 bytes received\r\n");
  EXPECT_EQ(posting.ReadMultiLine(), (std::vector<std::string>{"first\r\n", "second\r\n", ".\r\n"}));
  closer.join();
  EXPECT_EQ(posting.ReadAll(), "");
  EXPECT_EQ(server.ThreadCount(), 0);
}

// A client that keeps its command waiting past the grace time loses that
// input: the command ends unanswered and the stop completes.
TEST_F(ServerFixture, CloseStopsReadingFromACommandThatOutlastsTheGrace) {
  server.Open();
  TTestClient stalled(Port());
  stalled.ReadLine();
  stalled.Send("MSG\r\n");
  ASSERT_EQ(stalled.ReadLine(), "340 Send message, end with \".\"\r\n");
  stalled.Send("never ended\r\n");
  // Close runs on the test thread; it returns only after the stalled message has been given up,
  // leaving no threads.
  server.Close();
  EXPECT_EQ(stalled.ReadAll(), "");
  EXPECT_GE(log.IndexOf("reading stopped"), 0);
  EXPECT_EQ(server.ThreadCount(), 0);
}

TEST_F(ServerFixture, SameAddressLimitCountsThe32BitAddress) {
  mgtest::EditSettings(server, [&](TgwServerSettings& s) { s.NumSameConnections = 2; });
  server.Open();
  auto a = std::make_unique<TTestClient>(Port());
  TTestClient b(Port());
  EXPECT_EQ(a->ReadLine(), "200 Echo server ready\r\n");
  EXPECT_EQ(b.ReadLine(), "200 Echo server ready\r\n");
  {
    TTestClient third(Port());
    // A third client from the same address gets no greeting, because the limit of 2 is already
    // reached.
    EXPECT_EQ(third.ReadLine(), "");
  }
  ASSERT_TRUE(log.WaitFor("TCP/IP: Connection refused - limit was exhausted. Socket handle="));
  TTestClient other(Port(), "127.0.0.2");
  EXPECT_EQ(other.ReadLine(), "200 Echo server ready\r\n");
  a->Send("QUIT\r\n");
  a->ReadAll();
  a.reset();
  ASSERT_TRUE(log.WaitFor("Out: 205 Bye"));
  // The dropped line follows the close; wait until the list has shrunk.
  ASSERT_TRUE(log.WaitForCount("Connection dropped", 2));
  TTestClient again(Port());
  EXPECT_EQ(again.ReadLine(), "200 Echo server ready\r\n");
  // 5 sessions: a, b, the refused third, other and again.
  EXPECT_EQ(server.GetTotalSessions(), 5);
}

// With NumSameConnections left at 0, five clients from one address are all served.
TEST_F(ServerFixture, NoLimitWhenNumSameConnectionsIsZero) {
  server.Open();
  std::vector<std::unique_ptr<TTestClient>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<TTestClient>(Port()));
    EXPECT_EQ(clients.back()->ReadLine(), "200 Echo server ready\r\n");
  }
}

struct PoolCase {
  const char* label;
  int cacheSize;
  bool reused;
};

class PoolFixture : public ServerFixture, public ::testing::WithParamInterface<PoolCase> {};

TEST_P(PoolFixture, ThreadIsKeptOnlyWithinTheCacheSize) {
  mgtest::EditSettings(server, [&](TgwServerSettings& s) {
    s.ThreadCacheSize = GetParam().cacheSize;
  });
  server.Open();
  for (int i = 0; i < 2; ++i) {
    TTestClient client(Port());
    client.ReadLine();
    client.Send("QUIT\r\n");
    client.ReadAll();
    ASSERT_TRUE(log.WaitForCount("Connection dropped", i + 1));
    if (!GetParam().reused) {
      ASSERT_TRUE(log.WaitForCount("] stoped", i + 1));
      continue;
    }
    // The thread is back in the pool before the client sees the close, so
    // the next client is given the waiting thread.
    server.UpdateServerInfo();
    EXPECT_EQ(server.GetServerInfo().IdleThreads, 1);
  }
  server.Close();
  // A cache of 1 keeps the one thread for both clients and ends it only at Close; a cache of 0
  // starts and ends a thread per client.
  EXPECT_EQ(log.Count("] starting"), GetParam().reused ? 1 : 2);
  EXPECT_EQ(log.Count("] stoped"), GetParam().reused ? 1 : 2);
  EXPECT_EQ(server.ThreadCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pool, PoolFixture,
                         ::testing::Values(PoolCase{"CacheOfOneReuses", 1, true},
                                           PoolCase{"CacheOfZeroEndsThreads", 0, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ServerFixture, CloseEndsEveryConnectionAndThreadAndReopens) {
  server.Open();
  TTestClient a(Port());
  TTestClient b(Port());
  a.ReadLine();
  b.ReadLine();
  server.UpdateServerInfo();
  EXPECT_EQ(server.GetServerInfo().ActiveConnections, 2);
  EXPECT_EQ(server.GetServerInfo().ActiveThreads, 2);
  // Close ends both live sessions and their threads, and logs a dropped line for each.
  server.Close();
  EXPECT_EQ(a.ReadAll(), "");
  EXPECT_EQ(b.ReadAll(), "");
  EXPECT_EQ(server.ThreadCount(), 0);
  EXPECT_EQ(log.Count("Connection dropped"), 2);
  server.UpdateServerInfo();
  EXPECT_EQ(server.GetServerInfo().ActiveConnections, 0);

  server.Open();
  TTestClient c(Port());
  EXPECT_EQ(c.ReadLine(), "200 Echo server ready\r\n");
  // Reopening creates a new listen socket, so its line appears twice.
  EXPECT_EQ(log.Count("TCP/IP: Listen socket"), 2);
}

TEST_F(ServerFixture, PortInUseFailsOpenWithTheReason) {
  server.Open();
  TEchoServer second;
  TgwServerSettings settings = second.Settings();
  settings.Port = Port();
  second.SetSettings(settings);
  try {
    second.Open();
    FAIL() << "opened a port in use";
  } catch (const EgwError& e) {
    // The message names the port and the system's reason, and the failed server stays inactive.
    EXPECT_EQ(std::string(e.what()), "Cannot listen on port " + std::to_string(Port()) + ": Address already in use");
  }
  EXPECT_FALSE(second.GetActive());
}

TEST_F(ServerFixture, PortCannotChangeWhileActive) {
  server.Open();
  TgwServerSettings settings = server.Settings();
  settings.Port = 1;
  EXPECT_THROW(server.SetSettings(settings), EgwError);
  server.Close();
  settings.Port = 0;
  // The same port change is accepted once the server is closed.
  server.SetSettings(settings);
}

TEST_F(ServerFixture, DisconnectHandlerRunsBeforeTheDroppedLine) {
  std::vector<std::string> order;
  std::mutex lock;
  server.OnHostDisconnect = [&](TgwServer&, TgwClientConnection& c) {
    std::lock_guard guard(lock);
    order.push_back("disconnect " + c.RemoteAddress());
    // Checked inside the handler: no dropped line has been logged yet when it runs.
    EXPECT_EQ(log.Count("Connection dropped"), 0);
  };
  server.Open();
  {
    TTestClient client(Port());
    client.ReadLine();
  }
  ASSERT_TRUE(log.WaitFor("Connection dropped"));
  std::lock_guard guard(lock);
  // The handler ran exactly once and saw the client's address as 127.0.0.1.
  EXPECT_EQ(order, std::vector<std::string>{"disconnect 127.0.0.1"});
}

}  // namespace
