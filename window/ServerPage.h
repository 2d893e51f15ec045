// One tab of the monitor window: a server's five counters, its Start and
// Stop buttons and the remote addresses of its current connections. The
// page only shows; the window decides what and when.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QFormLayout;
class QLabel;
class QListWidget;
class QPushButton;
struct TgwServerInfo;

class TServerPage : public QWidget {
public:
  explicit TServerPage(QWidget* parent = nullptr);

  QPushButton* StartButton() const { return FStart; }
  QPushButton* StopButton() const { return FStop; }
  QListWidget* Connections() const { return FConnections; }
  // The value shown beside a counter's caption ("Active Connections:").
  QString CounterText(const QString& caption) const;

  void ShowCounters(const TgwServerInfo& info);
  void ShowTotals(int cacheSize, long long totalSessions);
  void ShowConnections(const std::vector<std::string>& addresses);
  void ShowRunning(bool running);

private:
  QFormLayout* FCounters;
  QLabel* FActiveConnections;
  QLabel* FActiveThreads;
  QLabel* FIdleThreads;
  QLabel* FCacheSize;
  QLabel* FTotalSessions;
  QPushButton* FStart;
  QPushButton* FStop;
  QListWidget* FConnections;
};
