// A long first overview listing rendered from both ends: the session from
// its first article up, sending as it goes, and a helper thread from the
// last article down, into the overview cache. They meet in between, so on a
// machine with a core to spare the listing takes about half the time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

class TOverviewFill {
public:
  // `work` runs on the helper thread. It renders blocks of the cache
  // downward, asking Take before each and calling Done once it is kept.
  explicit TOverviewFill(std::function<void(TOverviewFill&)> work);
  // Stops the helper after its current block and waits for it.
  ~TOverviewFill();
  TOverviewFill(const TOverviewFill&) = delete;
  TOverviewFill& operator=(const TOverviewFill&) = delete;

  // The session is about to list block `id`: when the helper took it, waits
  // until the helper has kept it (or gave up); otherwise the block is the
  // session's from now on.
  void Reach(std::int32_t id);
  // Helper side: false when the helper must stop, the session having
  // reached the block or the listing being over.
  bool Take(std::int32_t id);
  void Done(std::int32_t id);

private:
  static constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();
  std::mutex FLock;
  std::condition_variable FChanged;
  std::int32_t FSession = -1;     // the highest block the session reached
  std::int32_t FTaken = kNone;    // the lowest block the helper took
  std::int32_t FDone = kNone;     // the lowest block the helper kept
  bool FActive = true;            // the helper still runs
  bool FStop = false;
  std::thread FThread;
};
