/*
 * Hands each connection to an idle session thread, or else starts a new one; all threads are owned
 * in FThreads under one mutex. Threads report back through ThreadIdle and ThreadFinished. Finished
 * threads are queued, and ReapFinished removes and joins them once the owner reacts to onFinished.
 * StopAll terminates and joins everything, and the destructor calls it.
 */
#include "comp/gwThreadPool.h"

#include <algorithm>

namespace {

// Session threads get a modest stack so that a thousand sessions fit; only
// the pages a session touches become resident.
constexpr std::size_t SessionStackSize = 512 * 1024;

}  // namespace

TgwThreadPool::TgwThreadPool(TFactory make, std::function<void()> onFinished)
    : FMake(std::move(make)), FOnFinished(std::move(onFinished)) {}

TgwThreadPool::~TgwThreadPool() { StopAll(); }

void TgwThreadPool::Assign(std::shared_ptr<TgwClientConnection> connection, int cacheSize) {
  for (;;) {
    TgwPooledThread* idle = nullptr;
    {
      std::lock_guard lock(FLock);
      if (FIdle.empty()) break;
      idle = FIdle.back();
      FIdle.pop_back();
    }
    // If an idle thread turns the connection down (its Assign returns false), the next idle one is
    // tried. A new thread is made only when none accept.
    if (idle->Assign(connection)) return;
  }
  auto thread = FMake();
  thread->FPool = this;
  thread->FPending = std::move(connection);
  TgwPooledThread* started = thread.get();
  {
    std::lock_guard lock(FLock);
    FThreads.push_back(std::move(thread));
    // The count includes this thread. Example: with cacheSize 2, the first two threads are kept in
    // the pool, and a third is marked to end after its session.
    started->FKeepInPool = static_cast<int>(FThreads.size()) <= cacheSize;
  }
  try {
    started->Start(SessionStackSize);
  } catch (...) {
    // A thread that failed to start is taken out of FThreads and destroyed here before the
    // exception goes on.
    Remove(started);
    throw;
  }
}

std::unique_ptr<TgwPooledThread> TgwThreadPool::Remove(TgwPooledThread* thread) {
  std::lock_guard lock(FLock);
  auto it = std::find_if(FThreads.begin(), FThreads.end(),
                         [&](const auto& t) { return t.get() == thread; });
  if (it == FThreads.end()) return nullptr;
  auto removed = std::move(*it);
  FThreads.erase(it);
  return removed;
}

void TgwThreadPool::ThreadIdle(TgwPooledThread& thread) {
  std::lock_guard lock(FLock);
  FIdle.push_back(&thread);
}

void TgwThreadPool::ThreadFinished(TgwPooledThread& thread) {
  {
    std::lock_guard lock(FLock);
    std::erase(FIdle, &thread);
    FFinished.push_back(&thread);
  }
  if (FOnFinished) FOnFinished();
}

void TgwThreadPool::ReapFinished() {
  std::vector<TgwPooledThread*> finished;
  {
    std::lock_guard lock(FLock);
    finished.swap(FFinished);
  }
  for (TgwPooledThread* thread : finished)
    if (auto done = Remove(thread)) done->Join();
}

void TgwThreadPool::StopAll() {
  std::vector<std::unique_ptr<TgwPooledThread>> threads;
  {
    std::lock_guard lock(FLock);
    for (auto& thread : FThreads) thread->Terminate();
    threads.swap(FThreads);
  }
  for (auto& thread : threads) thread->Join();
  threads.clear();
  std::lock_guard lock(FLock);
  FIdle.clear();
  FFinished.clear();
}

TgwPoolCounts TgwThreadPool::Counts() const {
  std::lock_guard lock(FLock);
  return {static_cast<int>(FThreads.size()), static_cast<int>(FIdle.size()),
          static_cast<int>(FFinished.size())};
}
