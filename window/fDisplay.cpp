/*
 * Builds and drives the monitor window: one TServerPage tab per service, a pop-up menu that sits
 * in the menu bar or on the notification icon, and a timer whose Refresh copies counters and
 * changed connection lists onto the pages. Session threads record accepts and disconnects in
 * FConnections and post a queued call to the GUI thread. Start, Stop and Close servers run under a
 * wait cursor and then re-enable the matching buttons and menu actions through ShowRunning.
 * CloseServers sets FQuitting so that a later close is accepted instead of being turned into
 * hiding.
 */
#include "window/fDisplay.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>

#include "app/mgServiceHost.h"
#include "mgVersion.h"
#include "window/ServerPage.h"

namespace {

// The width is fixed; only the height can grow.
constexpr int FormWidth = 380;
constexpr int FormMinHeight = 160;
// The tray tool tip is cut to this many characters.
constexpr int TrayTipLength = 40;

QString Caption() { return QStringLiteral("Marlgate ") + QStringLiteral(MG_VERSION); }

// Opening or closing a server may take a moment (a busy session is given
// time to finish); the sysop sees the wait cursor meanwhile.
class TWaitCursor {
public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// The application's icon, drawn so that no image file has to be installed.
QIcon AppIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(QColor(0x1f, 0x4e, 0x79));
  QPainter painter(&pixmap);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(15);
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("MG"));
  return QIcon(pixmap);
}

}  // namespace

// Pages, hooks and the menu all exist before any service starts, so ShowRunning always has
// something to update. A throw from Start leaves the constructor, so no window is made.
TfDisplay::TfDisplay(const TDisplayOptions& options, TServices services)
    : FConfigPath(options.ConfigPath),
      FTrayAvailable(options.TrayAvailable),
      FConnections(services.size()),
      FServices(std::move(services)) {
  setWindowTitle(Caption());
  setWindowIcon(AppIcon());
  setFixedWidth(FormWidth);
  setMinimumHeight(FormMinHeight);
  auto* tabs = new QTabWidget(this);
  setCentralWidget(tabs);
  for (std::size_t i = 0; i < FServices.size(); ++i) {
    auto* page = new TServerPage(tabs);
    tabs->addTab(page, QString::fromStdString(FServices[i]->Protocol()));
    FPages.push_back(page);
    // i is captured by value, so each button keeps its own server index.
    connect(page->StartButton(), &QPushButton::clicked, this, [this, i] { StartServer(i); });
    connect(page->StopButton(), &QPushButton::clicked, this, [this, i] { StopServer(i); });
    // The hooks are set before the loop below starts the services, so no accept is missed.
    WatchConnections(i);
  }
  BuildMenu();
  if (FTrayAvailable) BuildTray();
  // Sessions end when the desktop session does; nothing is left to save.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { CloseServers(); });

  for (std::size_t i = 0; i < FServices.size(); ++i) {
    FServices[i]->Start(FConfigPath);
    ShowRunning(i);
  }
  FTimer.setInterval(RefreshIntervalMs);
  connect(&FTimer, &QTimer::timeout, this, [this] { Refresh(); });
  // With NoTimer the timer is set up but never started, and Refresh runs only when it is called
  // directly.
  if (!options.NoTimer) FTimer.start();
}

TfDisplay::~TfDisplay() {
  // The servers go first, while the lists their notifications write exist.
  FServices.clear();
}

void TfDisplay::BuildMenu() {
  FPopup = new QMenu(QStringLiteral("&Servers"), this);
  QAction* open = FPopup->addAction(QStringLiteral("Open Window"), this, [this] { OpenWindow(); });
  // The default action is shown in bold in the menu.
  FPopup->setDefaultAction(open);
  for (std::size_t i = 0; i < FServices.size(); ++i) {
    const QString protocol = QString::fromStdString(FServices[i]->Protocol());
    FPopup->addSeparator();
    FStartActions.push_back(FPopup->addAction("Start " + protocol, this, [this, i] { StartServer(i); }));
    FStopActions.push_back(FPopup->addAction("Stop " + protocol, this, [this, i] { StopServer(i); }));
    // The actions for i have just been pushed, so ShowRunning also sets the state of both menu
    // items.
    ShowRunning(i);
  }
  FPopup->addSeparator();
  FPopup->addAction(QStringLiteral("Close servers"), this, [this] { CloseServers(); });
  // Without a notification area the window's own menu bar is the way in.
  if (!FTrayAvailable) menuBar()->addMenu(FPopup);
}

void TfDisplay::BuildTray() {
  FTray = new QSystemTrayIcon(windowIcon(), this);
  FTray->setToolTip(Caption().left(TrayTipLength));
  FTray->setContextMenu(FPopup);
  connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Only a double click reopens the window; the menu is the icon's context menu.
    if (reason == QSystemTrayIcon::DoubleClick) OpenWindow();
  });
  FTray->show();
}

void TfDisplay::WatchConnections(std::size_t index) {
  TgwServer* server = FServices[index]->Server();
  // A service without a server gets no hooks, and Refresh skips it as well.
  if (!server) return;
  // Session threads: only the lists under their lock, then a queued call.
  server->OnHostAccept = [this, index](TgwServer&, TgwClientConnection& connection) {
    FConnections.Added(index, connection.RemoteAddress());
    NotifyConnectionsChanged();
  };
  server->OnHostDisconnect = [this, index](TgwServer&, TgwClientConnection& connection) {
    FConnections.Removed(index, connection.RemoteAddress());
    NotifyConnectionsChanged();
  };
}

void TfDisplay::NotifyConnectionsChanged() {
  // The queued call runs on the thread that owns the window, so OnConnectionsChanged is never
  // called on a session thread.
  QMetaObject::invokeMethod(
      this, [this] { if (OnConnectionsChanged) OnConnectionsChanged(); }, Qt::QueuedConnection);
}

void TfDisplay::ShowRunning(std::size_t index) {
  // Only Running enables Stop; every other state enables Start.
  const bool running = FServices[index]->State() == TServiceState::Running;
  FPages[index]->ShowRunning(running);
  if (index < FStartActions.size()) {
    FStartActions[index]->setEnabled(!running);
    FStopActions[index]->setEnabled(running);
  }
}

void TfDisplay::Refresh() {
  // A hidden window skips the whole pass, so the changed flags stay set and the lists are shown
  // when the window reappears.
  if (!isVisible()) return;
  for (std::size_t i = 0; i < FServices.size(); ++i) {
    TgwServer* server = FServices[i]->Server();
    if (!server) continue;
    server->UpdateServerInfo();
    const TgwServerInfo info = server->GetServerInfo();
    FPages[i]->ShowCounters(info);
    // Counters are redrawn on every tick, but totals and the list only after a change. For
    // example, a connect and a disconnect between two ticks set one flag, and the next tick
    // redraws once.
    if (auto addresses = FConnections.TakeIfChanged(i)) {
      FPages[i]->ShowTotals(info.CacheSize, server->GetTotalSessions());
      FPages[i]->ShowConnections(*addresses);
    }
  }
}

void TfDisplay::StartServer(std::size_t index) {
  TMgsService& service = *FServices.at(index);
  try {
    // The wait cursor is restored when the try block ends, before any message box appears.
    TWaitCursor wait;
    service.Start(FConfigPath);
  } catch (const std::exception& e) {
    const QString message = QString::fromStdString(StartFailedText(service, e.what()));
    if (OnError)
      OnError(message);
    else
      QMessageBox::warning(this, windowTitle(), message);
  }
  // This runs after a failure too, so the buttons follow whatever state the service was left in.
  ShowRunning(index);
}

void TfDisplay::StopServer(std::size_t index) {
  {
    // The braces restore the cursor before the buttons are updated.
    TWaitCursor wait;
    FServices.at(index)->Stop();
  }
  ShowRunning(index);
}

void TfDisplay::CloseServers() {
  // Set first, so that any later closeEvent accepts instead of hiding the window or asking again.
  FQuitting = true;
  {
    TWaitCursor wait;
    for (auto& service : FServices) service->Stop();
  }
  for (std::size_t i = 0; i < FServices.size(); ++i) ShowRunning(i);
  hide();
  // RunMonitorWindow turns off quitting on the last window closed, so hiding alone would not end
  // the loop.
  QCoreApplication::quit();
}

void TfDisplay::OpenWindow() {
  // showNormal also restores a minimized window; raise and activateWindow bring it to the front.
  showNormal();
  raise();
  activateWindow();
}

void TfDisplay::closeEvent(QCloseEvent* event) {
  if (FQuitting) {
    event->accept();
    return;
  }
  // Ignoring the event keeps the window and the servers alive.
  event->ignore();
  // The servers keep running; the icon is the way back.
  if (FTrayAvailable) {
    hide();
    return;
  }
  const bool stop = OnAskStopServers ? OnAskStopServers()
                                     : QMessageBox::question(this, windowTitle(),
                                                             "Stop the servers and close Marlgate?") ==
                                           QMessageBox::Yes;
  // Answering no minimizes the window, leaving the servers and the process running.
  if (stop)
    CloseServers();
  else
    showMinimized();
}
