/*
 * Coordinates the session and a helper thread that list overview blocks from opposite ends under
 * one lock. FSession, FTaken and FDone record how far each side has got.
 */
#include "gateway/OverviewFill.h"

#include <algorithm>

TOverviewFill::TOverviewFill(std::function<void(TOverviewFill&)> work) {
  FThread = std::thread([this, work = std::move(work)] {
    // A failing base ends the help, not the server: the session renders
    // whatever the helper left.
    try {
      work(*this);
    } catch (...) {
    }
    std::lock_guard<std::mutex> guard(FLock);
    FActive = false;
    FChanged.notify_all();
  });
}

TOverviewFill::~TOverviewFill() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStop = true;
  }
  FThread.join();
}

void TOverviewFill::Reach(std::int32_t id) {
  std::unique_lock<std::mutex> lock(FLock);
  // A block the helper has not taken becomes the session's, and Take then refuses it. Otherwise
  // the session waits until the block is kept or the helper ends.
  if (id < FTaken) {
    FSession = std::max(FSession, id);
    return;
  }
  FChanged.wait(lock, [&] { return FDone <= id || !FActive; });
}

bool TOverviewFill::Take(std::int32_t id) {
  std::lock_guard<std::mutex> guard(FLock);
  if (FStop || id <= FSession) return false;
  FTaken = id;
  return true;
}

void TOverviewFill::Done(std::int32_t id) {
  std::lock_guard<std::mutex> guard(FLock);
  FDone = id;
  FChanged.notify_all();
}
