// A thread of the session pool: started once, it waits for a connection,
// serves it, and waits again while the pool keeps it; otherwise it ends.
// What serving means is the session thread's business.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "comp/gwClientConnection.h"

class TgwThreadPool;

class TgwPooledThread {
public:
  virtual ~TgwPooledThread();
  TgwPooledThread(const TgwPooledThread&) = delete;
  TgwPooledThread& operator=(const TgwPooledThread&) = delete;

  // The system-wide thread identifier written into log lines.
  long ThreadId() const { return FThreadId; }
  bool Terminated() const { return FTerminated; }
  // Ends the thread after its current session; it is not used again.
  void Terminate();

protected:
  TgwPooledThread() = default;

  // One connection from hand-over to end; the pool closes it afterwards.
  virtual void Serve(const std::shared_ptr<TgwClientConnection>& connection) = 0;
  virtual void ThreadStarted() {}
  virtual void ThreadEnding() {}

private:
  friend class TgwThreadPool;

  static void* ThreadMain(void* self);
  void Run();
  std::shared_ptr<TgwClientConnection> WaitForConnection();
  void Start(std::size_t stackSize);
  void Join();
  // Hands a connection to the waiting thread; false when it is ending.
  bool Assign(std::shared_ptr<TgwClientConnection> connection);

  TgwThreadPool* FPool = nullptr;
  bool FKeepInPool = false;
  std::atomic<bool> FTerminated{false};
  long FThreadId = 0;
  pthread_t FHandle{};
  bool FStarted = false;

  std::mutex FAssignLock;
  std::condition_variable FAssigned;
  std::shared_ptr<TgwClientConnection> FPending;
};
