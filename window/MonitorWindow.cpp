#include "window/MonitorWindow.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include "app/mgServiceHost.h"
#include "app/mgStartup.h"

namespace {

// The lock is the control socket; a control request reaching the window is
// closed at once, so the requester learns without waiting that no host
// answers there.
std::unique_ptr<QSocketNotifier> RefuseRequests(int lockHandle) {
  auto notifier = std::make_unique<QSocketNotifier>(lockHandle, QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, [lockHandle] {
    TFd request(::accept4(lockHandle, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  });
  return notifier;
}

// SIGTERM and SIGINT close the servers and end the window as "Close
// servers" does. Blocked before any server thread exists, so that every
// thread inherits the mask and only this descriptor sees them.
TFd StopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return TFd(::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
}

}  // namespace

// Read by LeakSanitizer in sanitizer builds only: the font and message-bus
// libraries under the Qt platform keep their caches until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n";
}

TMonitor OpenMonitor(const TWindowStart& start, bool trayAvailable) {
  TMonitor monitor;
  monitor.SettingsLock = LockInstance(start.ConfigPath);
  monitor.Lock = TakeInstanceLock(start.ControlPath);
  if (monitor.SettingsLock.Valid() && start.OnInstanceLocked) start.OnInstanceLocked();
  monitor.LockRequests = RefuseRequests(monitor.Lock.Get());
  TDisplayOptions options{start.ConfigPath, start.NoTimer, trayAvailable};
  monitor.Window = std::make_unique<TfDisplay>(options, PrepareServices(start.ConfigPath, start.MakeServices));
  return monitor;
}

int RunMonitorWindow(const TWindowStart& start) {
  const TFd stopSignals = StopSignals();
  QApplication app(*start.Argc, start.Argv);
  // Hiding the window into the notification area must not end the process.
  QApplication::setQuitOnLastWindowClosed(false);
  TMonitor monitor;
  try {
    monitor = OpenMonitor(start, QSystemTrayIcon::isSystemTrayAvailable());
  } catch (const std::exception& e) {
    AppendDebugLog(start.DebugLog, e.what());
    std::fprintf(stderr, "marlgate: %s\n", e.what());
    QMessageBox::critical(nullptr, QStringLiteral("Marlgate"), QString::fromStdString(e.what()));
    return 1;
  }
  QSocketNotifier stopRequests(stopSignals.Get(), QSocketNotifier::Read);
  QObject::connect(&stopRequests, &QSocketNotifier::activated, monitor.Window.get(), [&] {
    signalfd_siginfo info;
    while (::read(stopSignals.Get(), &info, sizeof info) == sizeof info) {
    }
    monitor.Window->CloseServers();
  });
  if (!monitor.Window->TrayAvailable()) monitor.Window->show();
  const int code = QApplication::exec();
  monitor.Window.reset();
  ::unlink(start.ControlPath.c_str());
  return code;
}
