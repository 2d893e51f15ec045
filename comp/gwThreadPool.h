// The pool of session threads of one server: a connection goes to a waiting
// thread or to a new one; threads past the cache size end after their
// session and are joined by the accepting thread, and closing joins them all.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "comp/gwPooledThread.h"

struct TgwPoolCounts {
  int Threads = 0;
  int Idle = 0;
  int Finished = 0;
};

class TgwThreadPool {
public:
  using TFactory = std::function<std::unique_ptr<TgwPooledThread>()>;

  // `make` creates a thread, not yet started; `onFinished` is called from a
  // thread that has ended, so that its owner calls ReapFinished soon.
  TgwThreadPool(TFactory make, std::function<void()> onFinished);
  ~TgwThreadPool();
  TgwThreadPool(const TgwThreadPool&) = delete;
  TgwThreadPool& operator=(const TgwThreadPool&) = delete;

  // At most cacheSize threads stay for later connections. Throws EgwError
  // when a new thread cannot start.
  void Assign(std::shared_ptr<TgwClientConnection> connection, int cacheSize);
  // Joins the threads that have ended.
  void ReapFinished();
  // Ends every thread after its session and joins it.
  void StopAll();
  TgwPoolCounts Counts() const;

private:
  friend class TgwPooledThread;

  void ThreadIdle(TgwPooledThread& thread);
  void ThreadFinished(TgwPooledThread& thread);
  std::unique_ptr<TgwPooledThread> Remove(TgwPooledThread* thread);

  TFactory FMake;
  std::function<void()> FOnFinished;
  mutable std::mutex FLock;
  std::vector<std::unique_ptr<TgwPooledThread>> FThreads;
  std::vector<TgwPooledThread*> FIdle;
  std::vector<TgwPooledThread*> FFinished;
};
