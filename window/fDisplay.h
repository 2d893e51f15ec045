// The monitor window of window mode: it owns the three gateway services,
// opens them when it is created, shows their counters and connections on
// three tabs and starts and stops each from its buttons, its pop-up menu
// and the notification-area icon. Start-up and the event loop are left to
// RunMonitorWindow.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/mgService.h"
#include "window/ServerConnections.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class TServerPage;

struct TDisplayOptions {
  std::string ConfigPath;
  bool NoTimer = false;
  // Whether the desktop has a notification area to live in.
  bool TrayAvailable = false;
};

class TfDisplay : public QMainWindow {
public:
  using TServices = std::vector<std::unique_ptr<TMgsService>>;
  static constexpr int RefreshIntervalMs = 1000;

  // Opens the services in their order; the first that fails throws with its
  // reason, and the ones already open are closed again.
  TfDisplay(const TDisplayOptions& options, TServices services);
  ~TfDisplay() override;

  // The refresh timer's tick; nothing happens while the window is hidden.
  void Refresh();
  void StartServer(std::size_t index);
  void StopServer(std::size_t index);
  // Stops every server and ends the application.
  void CloseServers();
  void OpenWindow();

  std::size_t ServerCount() const { return FServices.size(); }
  TMgsService& Service(std::size_t index) const { return *FServices.at(index); }
  TServerPage* Page(std::size_t index) const { return FPages.at(index); }
  QMenu* PopupMenu() const { return FPopup; }
  QSystemTrayIcon* TrayIcon() const { return FTray; }
  bool TimerActive() const { return FTimer.isActive(); }
  bool TrayAvailable() const { return FTrayAvailable; }

  // A failed start: a message box unless replaced.
  std::function<void(const QString& message)> OnError;
  // Closing the window with no notification area: whether to stop the
  // servers and end; a question box unless replaced.
  std::function<bool()> OnAskStopServers;
  // After an accept or disconnect notification, on the GUI thread.
  std::function<void()> OnConnectionsChanged;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void BuildMenu();
  void BuildTray();
  void WatchConnections(std::size_t index);
  void NotifyConnectionsChanged();
  void ShowRunning(std::size_t index);

  std::string FConfigPath;
  bool FTrayAvailable;
  bool FQuitting = false;
  // Declared before the services: sessions write here until their server closes.
  TServerConnections FConnections;
  TServices FServices;
  std::vector<TServerPage*> FPages;
  std::vector<QAction*> FStartActions;
  std::vector<QAction*> FStopActions;
  QMenu* FPopup = nullptr;
  QSystemTrayIcon* FTray = nullptr;
  QTimer FTimer;
};
