// Window mode: the settings file's single-instance lock, the services, the
// monitor window and the GUI event loop. A failure on the way ends the
// start-up with its reason in the debug log and a message box.
#pragma once

#include <QSocketNotifier>
#include <memory>

#include "app/mgMain.h"
#include "base/Fd.h"
#include "window/fDisplay.h"

// A running monitor: the locks it holds and its window. The window goes
// first, so that nothing runs without the lock.
struct TMonitor {
  TFd SettingsLock;
  TFd Lock;
  std::unique_ptr<QSocketNotifier> LockRequests;
  std::unique_ptr<TfDisplay> Window;
};

// Takes the lock before anything else is touched, then prepares the
// services and creates the window, which opens them. Throws EgwError with
// the reason; needs a QApplication.
TMonitor OpenMonitor(const TWindowStart& start, bool trayAvailable);

// The window mode's whole run; returns the process's exit code.
int RunMonitorWindow(const TWindowStart& start);
