/*
 * A pooled session thread waits for a connection handed over by Assign, serves it, then either
 * returns to its pool as idle or leaves. Assign and WaitForConnection share FPending under
 * FAssignLock; Terminate wakes the waiter so that, with nothing pending, the loop ends. The
 * destructor joins, so it blocks until Run has finished.
 */
#include "comp/gwPooledThread.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "base/gwError.h"
#include "comp/gwThreadPool.h"

TgwPooledThread::~TgwPooledThread() { Join(); }

void TgwPooledThread::Terminate() {
  FTerminated = true;
  std::lock_guard lock(FAssignLock);
  FAssigned.notify_all();
}

void TgwPooledThread::Start(std::size_t stackSize) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackSize);
  // pthread_create returns its error number instead of setting errno; on failure FStarted stays
  // false and Join does nothing.
  const int rc = pthread_create(&FHandle, &attr, &TgwPooledThread::ThreadMain, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw EgwError(std::string("Cannot start a session thread: ") + std::strerror(rc));
  FStarted = true;
}

void TgwPooledThread::Join() {
  if (!FStarted) return;
  pthread_join(FHandle, nullptr);
  FStarted = false;
}

void* TgwPooledThread::ThreadMain(void* self) {
  static_cast<TgwPooledThread*>(self)->Run();
  return nullptr;
}

bool TgwPooledThread::Assign(std::shared_ptr<TgwClientConnection> connection) {
  std::lock_guard lock(FAssignLock);
  // Once terminated, the thread returns false and keeps nothing.
  if (FTerminated) return false;
  FPending = std::move(connection);
  FAssigned.notify_all();
  return true;
}

std::shared_ptr<TgwClientConnection> TgwPooledThread::WaitForConnection() {
  std::unique_lock lock(FAssignLock);
  FAssigned.wait(lock, [this] { return FPending || FTerminated; });
  // Moving leaves FPending empty, so the next wait blocks until another Assign; after Terminate it
  // yields null.
  return std::move(FPending);
}

void TgwPooledThread::Run() {
  FThreadId = static_cast<long>(::gettid());
  ThreadStarted();
  while (auto connection = WaitForConnection()) {
    Serve(connection);
    // Back in the pool before the client sees the close, so that its next
    // connection finds this thread waiting.
    const bool keep = !FTerminated && FKeepInPool;
    if (keep) FPool->ThreadIdle(*this);
    connection->Close();
    // A thread leaving the pool reports ThreadFinished only after closing its last connection.
    if (!keep) break;
  }
  ThreadEnding();
  FPool->ThreadFinished(*this);
}
