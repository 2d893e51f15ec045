/*
 * Lays out a page with five counter labels in a form beside a column holding Start and Stop, and a
 * list of connection addresses below them. Each Show method overwrites one part of the page, and
 * CounterText reads a counter back by finding the form label that matches the caption.
 */
#include "window/ServerPage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "comp/gwServer.h"

TServerPage::TServerPage(QWidget* parent) : QWidget(parent) {
  // FCounters is kept so that CounterText can ask the form for each field's caption label later.
  auto* counters = FCounters = new QFormLayout;
  auto* buttons = new QVBoxLayout;
  auto* top = new QHBoxLayout;
  auto* page = new QVBoxLayout(this);
  top->addLayout(counters, 1);
  top->addLayout(buttons);
  page->addLayout(top);
  setLayout(page);

  FActiveConnections = new QLabel;
  FActiveThreads = new QLabel;
  FIdleThreads = new QLabel;
  FCacheSize = new QLabel;
  FTotalSessions = new QLabel;
  counters->addRow("Active Connections:", FActiveConnections);
  counters->addRow("Active Threads:", FActiveThreads);
  counters->addRow("Idle Threads:", FIdleThreads);
  // CounterText compares captions exactly, so these last two are looked up without a colon.
  counters->addRow("Thread Cache Size", FCacheSize);
  counters->addRow("Total Sessions", FTotalSessions);

  FStart = new QPushButton("Start");
  FStop = new QPushButton("Stop");
  buttons->addWidget(FStart);
  buttons->addWidget(FStop);
  // The stretch keeps both buttons at the top of the column.
  buttons->addStretch();

  FConnections = new QListWidget;
  page->addWidget(FConnections, 1);
}

QString TServerPage::CounterText(const QString& caption) const {
  // Checks the five fields in turn and compares each field's form label with the caption; a
  // caption that matches none gives an empty string.
  for (QLabel* field : {FActiveConnections, FActiveThreads, FIdleThreads, FCacheSize, FTotalSessions})
    if (auto* label = qobject_cast<QLabel*>(FCounters->labelForField(field)); label && label->text() == caption)
      return field->text();
  return {};
}

void TServerPage::ShowCounters(const TgwServerInfo& info) {
  FActiveConnections->setNum(info.ActiveConnections);
  FActiveThreads->setNum(info.ActiveThreads);
  FIdleThreads->setNum(info.IdleThreads);
}

void TServerPage::ShowTotals(int cacheSize, long long totalSessions) {
  FCacheSize->setNum(cacheSize);
  // QLabel::setNum takes only int or double, so the long long count goes through QString::number
  // instead.
  FTotalSessions->setText(QString::number(totalSessions));
}

void TServerPage::ShowConnections(const std::vector<std::string>& addresses) {
  // The whole list is cleared and refilled on each call, not patched.
  FConnections->clear();
  for (const auto& address : addresses) FConnections->addItem(QString::fromStdString(address));
}

void TServerPage::ShowRunning(bool running) {
  FStart->setEnabled(!running);
  FStop->setEnabled(running);
}
