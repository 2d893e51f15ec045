// The monitor window against its own running servers: the tabs and menu
// after creation, counters and connection lists following real clients,
// Start and Stop of one server while the others serve, Start after the
// main file changed, a port in use, notimer, closing the window, and the
// errors that end the start-up.
#include "window/fDisplay.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QEventLoop>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

#include "app/mgNNTP.h"
#include "app/mgPOP3.h"
#include "app/mgSMTP.h"
#include "app/mgServiceHost.h"
#include "e2e/EchoEngine.h"
#include "mgVersion.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"
#include "window/MonitorWindow.h"
#include "window/ServerPage.h"

namespace {

// Service and tab indices, in the order that EchoServices adds the services and the creation test
// expects the tabs.
enum { NNTP, SMTP, POP3 };

// Every service runs an echo server, so these tests check the window and not a protocol: the
// server greets with "200 Echo server ready" and answers each line with "250 " and that line.
std::unique_ptr<TgwServer> MakeEcho() { return std::make_unique<TEchoServer>(); }

// The order NNTP, SMTP, POP3 must match the enum above and the tab titles "NNTP", "SMTP", "POP3".
std::vector<std::unique_ptr<TMgsService>> EchoServices() {
  std::vector<std::unique_ptr<TMgsService>> services;
  services.push_back(std::make_unique<TMgsNNTP>(MakeEcho));
  services.push_back(std::make_unique<TMgsSMTP>(MakeEcho));
  services.push_back(std::make_unique<TMgsPOP3>(MakeEcho));
  return services;
}

// A port nothing listens on right now.
int FreePort() {
  // The probe takes a port, reports it and closes it, so the port is only free until something
  // else binds it; callers write it into the settings and start with it right away.
  TEchoServer probe;
  probe.Open();
  const int port = probe.GetListenPort();
  probe.Close();
  return port;
}

// The TTestClient constructor throws when bind or connect fails, so a successful construction
// means something accepts on the port; the client is closed when the try block ends.
bool Listening(int port) {
  try {
    TTestClient client(port);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The item texts in list order, so a test can compare them with the addresses in the order they
// were accepted.
std::vector<QString> Items(const QListWidget& list) {
  std::vector<QString> items;
  for (int i = 0; i < list.count(); ++i) items.push_back(list.item(i)->text());
  return items;
}

// Each test has its own scratch folder, so the settings file, control socket path and debug log
// never clash between tests; errors collects what the window reports through OnError.
struct Window : ::testing::Test {
  mgtest::TTempDir dir;
  std::vector<QString> errors;

  std::string Cfg() const { return dir.File("marlgate.cfg"); }
  void WriteCfg(const std::string& text) const { mgtest::WriteFile(Cfg(), text); }

  TWindowStart Start(bool noTimer = false) const {
    TWindowStart start;
    start.ConfigPath = Cfg();
    start.ControlPath = dir.File("marlgate.ctl");
    start.DebugLog = dir.File("mg_debug.log");
    start.NoTimer = noTimer;
    start.MakeServices = EchoServices;
    return start;
  }

  // OnError is hooked only after OpenMonitor returns, so an error raised during creation is not
  // collected here; it comes back as an exception instead, as
  // AnErrorWhileCreatingEndsTheStartUpWithItsReason checks.
  TMonitor Open(bool tray = true, bool noTimer = false) {
    TMonitor monitor = OpenMonitor(Start(noTimer), tray);
    monitor.Window->OnError = [this](const QString& message) { errors.push_back(message); };
    return monitor;
  }

  // Read on each call, because a restarted server may be listening on a different port.
  static int Port(TfDisplay& window, int index) { return window.Service(index).Server()->GetListenPort(); }

  // Delivers the notifications already posted, so that a wait that follows
  // waits for the next one.
  static void Drain() { QCoreApplication::processEvents(); }

  // Runs a local event loop until the window reports an accept or disconnect, or until 10 s pass.
  // The callback is cleared afterwards because it captures loop and changed by reference, and both
  // are gone once this returns. ASSERT_TRUE leaves only this helper, not the calling test.
  static void WaitForConnectionsChange(TfDisplay& window) {
    QEventLoop loop;
    bool changed = false;
    window.OnConnectionsChanged = [&] {
      changed = true;
      loop.quit();
    };
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a guard against a lost notification
    loop.exec();
    window.OnConnectionsChanged = nullptr;
    ASSERT_TRUE(changed) << "no accept or disconnect notification arrived";
  }
};

// Port 0 on all three; the tests read the port each server really got through Port().
// ThreadCacheSize 3 is the value the counters test expects to see.
const char* AllOnAnyPort = "NNTPPort 0\nSMTPPort 0\nPOP3Port 0\nThreadCacheSize 3\n";

TEST_F(Window, CreationOpensTheThreeServersWithStartDisabledAndStopEnabled) {
  WriteCfg(AllOnAnyPort);
  TMonitor monitor = Open();
  TfDisplay& window = *monitor.Window;
  EXPECT_EQ(window.windowTitle(), QString("Marlgate ") + MG_VERSION);
  auto* tabs = qobject_cast<QTabWidget*>(window.centralWidget());
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 3);
  const char* titles[] = {"NNTP", "SMTP", "POP3"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tabs->tabText(i), titles[i]);
    EXPECT_EQ(window.Service(i).State(), TServiceState::Running) << titles[i];
    EXPECT_TRUE(Listening(Port(window, i))) << titles[i];
    EXPECT_FALSE(window.Page(i)->StartButton()->isEnabled()) << titles[i];
    EXPECT_TRUE(window.Page(i)->StopButton()->isEnabled()) << titles[i];
  }

  // Separators are recorded as "-", so the whole menu layout and the enabled state of each item
  // can be checked in one comparison.
  std::vector<std::pair<QString, bool>> menu;
  for (QAction* action : window.PopupMenu()->actions())
    menu.emplace_back(action->isSeparator() ? "-" : action->text(), action->isEnabled());
  const std::vector<std::pair<QString, bool>> expected = {
      {"Open Window", true}, {"-", true},  {"Start NNTP", false}, {"Stop NNTP", true},
      {"-", true},           {"Start SMTP", false}, {"Stop SMTP", true}, {"-", true},
      {"Start POP3", false}, {"Stop POP3", true},   {"-", true},         {"Close servers", true}};
  EXPECT_EQ(menu, expected);
  EXPECT_EQ(window.PopupMenu()->defaultAction()->text(), "Open Window");
  EXPECT_TRUE(window.TimerActive());
  EXPECT_FALSE(window.isVisible()) << "with a notification area the window starts hidden";
  ASSERT_NE(window.TrayIcon(), nullptr);
  // The tray tooltip is the window title cut to 40 characters.
  EXPECT_EQ(window.TrayIcon()->toolTip(), window.windowTitle().left(40));
}

TEST_F(Window, CountersAndConnectionsFollowRealClients) {
  WriteCfg(AllOnAnyPort);
  TMonitor monitor = Open();
  TfDisplay& window = *monitor.Window;
  window.show();
  const int port = Port(window, NNTP);
  // Two local addresses give two different entries in the connection list; the first client is a
  // unique_ptr so that it can be closed in the middle of the test.
  auto first = std::make_unique<TTestClient>(port, "127.0.0.1");
  TTestClient second(port, "127.0.0.2");
  // Reading the greeting proves the server accepted both connections; Drain then delivers their
  // notifications before Refresh reads the lists.
  ASSERT_EQ(first->ReadLine(), "200 Echo server ready\r\n");
  ASSERT_EQ(second.ReadLine(), "200 Echo server ready\r\n");
  Drain();
  window.Refresh();
  TServerPage& nntp = *window.Page(NNTP);
  EXPECT_EQ(nntp.CounterText("Active Connections:"), "2");
  EXPECT_EQ(nntp.CounterText("Active Threads:"), "2");
  EXPECT_EQ(nntp.CounterText("Thread Cache Size"), "3");
  EXPECT_EQ(nntp.CounterText("Total Sessions"), "2");
  EXPECT_EQ(Items(*nntp.Connections()), (std::vector<QString>{"127.0.0.1", "127.0.0.2"}));
  EXPECT_EQ(window.Page(SMTP)->CounterText("Active Connections:"), "0");
  EXPECT_EQ(window.Page(SMTP)->CounterText("Total Sessions"), "0");
  EXPECT_TRUE(window.Page(SMTP)->Connections()->count() == 0);

  // Closing the first client ends one session: the active count drops to 1, while Total Sessions
  // stays at 2 because it counts every session started.
  first.reset();
  WaitForConnectionsChange(window);
  window.Refresh();
  EXPECT_EQ(nntp.CounterText("Active Connections:"), "1");
  EXPECT_EQ(nntp.CounterText("Total Sessions"), "2");
  EXPECT_EQ(Items(*nntp.Connections()), (std::vector<QString>{"127.0.0.2"}));
}

// Refresh fills nothing while the window is hidden, even with a client connected; after show the
// same call writes the counters.
TEST_F(Window, RefreshWhileHiddenShowsNothing) {
  WriteCfg(AllOnAnyPort);
  TMonitor monitor = Open();
  TfDisplay& window = *monitor.Window;
  TTestClient client(Port(window, NNTP));
  ASSERT_EQ(client.ReadLine(), "200 Echo server ready\r\n");
  window.Refresh();
  EXPECT_EQ(window.Page(NNTP)->CounterText("Active Connections:"), "");
  window.show();
  window.Refresh();
  EXPECT_EQ(window.Page(NNTP)->CounterText("Active Connections:"), "1");
}

// Stopping SMTP must leave the open NNTP session answering and POP3 listening; starting it again
// re-reads its port, since port 0 may give a new one.
TEST_F(Window, StopAndStartOneServerWhileTheOthersServe) {
  WriteCfg(AllOnAnyPort);
  TMonitor monitor = Open();
  TfDisplay& window = *monitor.Window;
  TTestClient nntp(Port(window, NNTP));
  ASSERT_EQ(nntp.ReadLine(), "200 Echo server ready\r\n");
  const int smtpPort = Port(window, SMTP);

  QTest::mouseClick(window.Page(SMTP)->StopButton(), Qt::LeftButton);
  EXPECT_EQ(window.Service(SMTP).State(), TServiceState::Stopped);
  EXPECT_FALSE(Listening(smtpPort));
  EXPECT_TRUE(window.Page(SMTP)->StartButton()->isEnabled());
  EXPECT_FALSE(window.Page(SMTP)->StopButton()->isEnabled());
  nntp.Send("still here\r\n");
  EXPECT_EQ(nntp.ReadLine(), "250 still here\r\n");
  EXPECT_TRUE(Listening(Port(window, POP3)));

  QTest::mouseClick(window.Page(SMTP)->StartButton(), Qt::LeftButton);
  EXPECT_EQ(window.Service(SMTP).State(), TServiceState::Running);
  EXPECT_TRUE(Listening(Port(window, SMTP)));
  EXPECT_FALSE(window.Page(SMTP)->StartButton()->isEnabled());
  EXPECT_TRUE(window.Page(SMTP)->StopButton()->isEnabled());
  EXPECT_TRUE(errors.empty());
}

TEST_F(Window, MenuItemsFollowTheButtons) {
  WriteCfg(AllOnAnyPort);
  TMonitor monitor = Open();
  TfDisplay& window = *monitor.Window;
  auto action = [&](const QString& text) {
    for (QAction* a : window.PopupMenu()->actions())
      if (a->text() == text) return a;
    return static_cast<QAction*>(nullptr);
  };
  action("Stop POP3")->trigger();
  EXPECT_EQ(window.Service(POP3).State(), TServiceState::Stopped);
  EXPECT_TRUE(action("Start POP3")->isEnabled());
  EXPECT_FALSE(action("Stop POP3")->isEnabled());
  EXPECT_TRUE(window.Page(POP3)->StartButton()->isEnabled());
  action("Start POP3")->trigger();
  EXPECT_EQ(window.Service(POP3).State(), TServiceState::Running);
  EXPECT_FALSE(action("Start POP3")->isEnabled());
}

// The settings file is rewritten while all three servers run. Only NNTP is restarted, so only NNTP
// takes the new port and ThreadCacheSize 5, while SMTP keeps the port and cache size of its first
// start even though the file now names newSmtp.
TEST_F(Window, StartAfterEditingTheMainFileAppliesTheNewPortToThatServerOnly) {
  WriteCfg(AllOnAnyPort);
  TMonitor monitor = Open();
  TfDisplay& window = *monitor.Window;
  const int smtpBefore = Port(window, SMTP);
  const int newNntp = FreePort();
  const int newSmtp = FreePort();
  WriteCfg("NNTPPort " + std::to_string(newNntp) + "\nSMTPPort " + std::to_string(newSmtp) +
           "\nPOP3Port 0\nThreadCacheSize 5\n");

  window.StopServer(NNTP);
  window.StartServer(NNTP);
  EXPECT_EQ(Port(window, NNTP), newNntp);
  EXPECT_EQ(window.Service(NNTP).Server()->Settings().ThreadCacheSize, 5);
  EXPECT_EQ(Port(window, SMTP), smtpBefore) << "a server not restarted keeps what it was started with";
  EXPECT_EQ(window.Service(SMTP).Server()->Settings().ThreadCacheSize, 3);
  EXPECT_TRUE(Listening(newNntp));
  EXPECT_TRUE(errors.empty());
}

// The occupier holds a port, and the rewritten file points NNTP at it, so the restart fails. The
// reason reaches OnError once, with the service name in front, and NNTP is left stopped with its
// buttons set for the stopped state.
TEST_F(Window, PortInUseOnStartShowsTheReasonAndTheOthersGoOn) {
  TEchoServer occupier;
  occupier.Open();
  const int busy = occupier.GetListenPort();
  WriteCfg(AllOnAnyPort);
  TMonitor monitor = Open();
  TfDisplay& window = *monitor.Window;
  WriteCfg("NNTPPort " + std::to_string(busy) + "\nSMTPPort 0\nPOP3Port 0\n");

  window.StopServer(NNTP);
  window.StartServer(NNTP);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].toStdString(), "MgsNNTP: start failed: Cannot listen on port " + std::to_string(busy) +
                                         ": Address already in use");
  EXPECT_EQ(window.Service(NNTP).State(), TServiceState::Stopped);
  EXPECT_TRUE(window.Page(NNTP)->StartButton()->isEnabled());
  EXPECT_FALSE(window.Page(NNTP)->StopButton()->isEnabled());
  EXPECT_EQ(window.Service(SMTP).State(), TServiceState::Running);
  EXPECT_EQ(window.Service(POP3).State(), TServiceState::Running);
  EXPECT_TRUE(Listening(Port(window, POP3)));
}

// With noTimer, nothing refreshes the page: even after a served exchange and Drain, every counter
// and the connection list stay empty.
TEST_F(Window, NoTimerLeavesTheCountersBlankWhileConnectionsAreServed) {
  WriteCfg(AllOnAnyPort);
  TMonitor monitor = Open(true, true);
  TfDisplay& window = *monitor.Window;
  window.show();
  EXPECT_FALSE(window.TimerActive());
  TTestClient client(Port(window, NNTP));
  ASSERT_EQ(client.ReadLine(), "200 Echo server ready\r\n");
  client.Send("hello\r\n");
  ASSERT_EQ(client.ReadLine(), "250 hello\r\n");
  Drain();
  for (const char* caption :
       {"Active Connections:", "Active Threads:", "Idle Threads:", "Thread Cache Size", "Total Sessions"})
    EXPECT_EQ(window.Page(NNTP)->CounterText(caption), "") << caption;
  EXPECT_EQ(window.Page(NNTP)->Connections()->count(), 0);
}

// Each case opens a fresh monitor in the same folder and then closes the window. With a tray icon,
// close only hides the window and asks nothing. Without one, the question is asked: no minimises
// the window, which stays visible, and yes stops all three servers and hides it.
TEST_F(Window, ClosingTheWindow) {
  const struct {
    const char* label;
    bool tray;
    bool answerStop;  // the answer to the question, when it is asked
    bool asked;
    bool visibleAfter;
    bool minimizedAfter;
    bool serversRun;
  } cases[] = {
      {"TrayHidesAndServersRun", true, true, false, false, false, true},
      {"NoTrayAnsweredNoMinimises", false, false, true, true, true, true},
      {"NoTrayAnsweredYesStopsTheServers", false, true, true, false, false, false},
  };
  for (const auto& c : cases) {
    WriteCfg(AllOnAnyPort);
    TMonitor monitor = Open(c.tray);
    TfDisplay& window = *monitor.Window;
    bool asked = false;
    window.OnAskStopServers = [&] {
      asked = true;
      return c.answerStop;
    };
    window.show();
    window.close();
    EXPECT_EQ(asked, c.asked) << c.label;
    EXPECT_EQ(window.isVisible(), c.visibleAfter) << c.label;
    EXPECT_EQ(window.isMinimized(), c.minimizedAfter) << c.label;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(window.Service(i).State() == TServiceState::Running, c.serversRun) << c.label << " " << i;
      if (c.serversRun) {
        EXPECT_TRUE(Listening(Port(window, i))) << c.label << " " << i;
      }
    }
  }
}

TEST_F(Window, WithoutANotificationAreaTheMenuIsInTheMenuBar) {
  WriteCfg(AllOnAnyPort);
  TMonitor monitor = Open(false);
  TfDisplay& window = *monitor.Window;
  EXPECT_EQ(window.TrayIcon(), nullptr);
  const QList<QAction*> bar = window.menuBar()->actions();
  ASSERT_EQ(bar.size(), 1);
  EXPECT_EQ(bar[0]->menu(), window.PopupMenu());
  // The first monitor's window, its lock request handler and both locks are released first,
  // because a second monitor on the same settings file is refused while they are held.
  monitor.Window.reset();
  monitor.LockRequests.reset();
  monitor.Lock.Close();
  monitor.SettingsLock.Close();
  TMonitor withTray = Open(true);
  EXPECT_TRUE(withTray.Window->menuBar()->actions().isEmpty());
}

TEST_F(Window, AnErrorWhileCreatingEndsTheStartUpWithItsReason) {
  TEchoServer occupier;
  occupier.Open();
  // NNTP gets a free port and SMTP the occupied one, so NNTP may already be open when SMTP fails;
  // the check below requires it to be closed again.
  const int nntp = FreePort();
  const struct {
    const char* label;
    std::string cfg;  // empty: no settings file at all
    std::string error;
  } cases[] = {
      {"MissingSettingsFile", "", "Unable open file '" + Cfg() + "'"},
      {"PortInUse",
       "NNTPPort " + std::to_string(nntp) + "\nSMTPPort " + std::to_string(occupier.GetListenPort()) + "\n",
       "Cannot listen on port " + std::to_string(occupier.GetListenPort()) + ": Address already in use"},
  };
  for (const auto& c : cases) {
    // Removing the file first makes the empty-cfg case a missing settings file; remove does not
    // fail when the file is already gone.
    std::filesystem::remove(Cfg());
    if (!c.cfg.empty()) WriteCfg(c.cfg);
    try {
      TMonitor monitor = OpenMonitor(Start(), true);
      ADD_FAILURE() << c.label << ": the window was created";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.error) << c.label;
    }
    EXPECT_FALSE(Listening(nntp)) << c.label << ": a server opened before the error is closed again";
    // The lock went with the failed start: a host may take it now.
    EXPECT_NO_THROW(TakeInstanceLock(dir.File("marlgate.ctl"))) << c.label;
  }
}

// While the host holds the lock, OpenMonitor is refused with the socket path and opens no server.
// Once the host's TFd goes out of scope, the window starts, and then holds the lock against a host
// in turn.
TEST_F(Window, OneInstancePerSettingsFile) {
  const int nntp = FreePort();
  WriteCfg("NNTPPort " + std::to_string(nntp) + "\nSMTPPort 0\nPOP3Port 0\n");
  const std::string refused = "A host is already running on control socket '" + dir.File("marlgate.ctl") + "'";
  {
    TFd host = TakeInstanceLock(dir.File("marlgate.ctl"));
    try {
      OpenMonitor(Start(), true);
      ADD_FAILURE() << "a second instance was started";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), refused);
    }
    EXPECT_FALSE(Listening(nntp)) << "the refused window opened a server";
  }
  TMonitor monitor = Open();
  EXPECT_TRUE(Listening(nntp));
  try {
    TakeInstanceLock(dir.File("marlgate.ctl"));
    ADD_FAILURE() << "a host was let in beside the window";
  } catch (const std::exception& e) {
    EXPECT_EQ(e.what(), refused);
  }
}

}  // namespace
