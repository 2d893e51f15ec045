/*
 * Implements the news gateway server's shared state. Sessions come from GetThread, and the server
 * info is refreshed after each accept and disconnect. Mutex-guarded maps keep base ranges by key
 * and stamp, and overview caches in a most-recently-used list capped at OverviewCacheBases. A
 * shared atomic byte budget, moved by SetNewsSettings, bounds the overview records, and an atomic
 * counter limits helper threads.
 */
#include "gateway/gwMgsNNTPServer.h"

#include "gateway/gwMgsNNTPServerThread.h"

#include <thread>

TgwMgsNNTPServer::TgwMgsNNTPServer() { UpdateServerInfo(); }

TgwMgsNNTPServer::~TgwMgsNNTPServer() { Close(); }

std::unique_ptr<TgwServerClientThread> TgwMgsNNTPServer::GetThread() {
  return std::make_unique<TgwMgsNNTPServerThread>(*this);
}

void TgwMgsNNTPServer::Accept(TgwClientConnection& connection) {
  TgwCustomNNTPServer::Accept(connection);
  UpdateServerInfo();
}

void TgwMgsNNTPServer::ClientDisconnect(TgwClientConnection& connection) {
  TgwCustomNNTPServer::ClientDisconnect(connection);
  UpdateServerInfo();
}

std::optional<TBaseRange> TgwMgsNNTPServer::FindBaseRange(const std::string& key,
                                                          const std::string& stamp) const {
  std::lock_guard<std::mutex> guard(FRangeLock);
  auto it = FRanges.find(key);
  if (it == FRanges.end() || it->second.Stamp != stamp) return std::nullopt;
  return it->second.Range;
}

void TgwMgsNNTPServer::StoreBaseRange(const std::string& key, const std::string& stamp,
                                      const TBaseRange& range) {
  std::lock_guard<std::mutex> guard(FRangeLock);
  FRanges[key] = TCachedRange{stamp, range};
}

bool TgwMgsNNTPServer::TakeOverviewHelper() {
  // hardware_concurrency may return 0, which makes spare -1, so no helper is ever taken. The
  // compare-exchange retries when another thread changed the count, so the count never passes
  // spare.
  const int spare = static_cast<int>(std::thread::hardware_concurrency()) - 1;
  int taken = FOverviewHelpers.load();
  do {
    if (taken >= spare) return false;
  } while (!FOverviewHelpers.compare_exchange_weak(taken, taken + 1));
  return true;
}

void TgwMgsNNTPServer::GiveOverviewHelper() { --FOverviewHelpers; }

std::shared_ptr<TOverviewCache> TgwMgsNNTPServer::OverviewCache(const std::string& key, const std::string& stamp) {
  std::lock_guard<std::mutex> guard(FOverviewLock);
  auto it = FOverviews.begin();
  while (it != FOverviews.end() && it->first != key) ++it;
  if (it != FOverviews.end()) {
    // Moves the found entry to the front without copying, so the least recently used entry stays
    // at the back, where pop_back drops it.
    FOverviews.splice(FOverviews.begin(), FOverviews, it);
  } else {
    FOverviews.emplace_front(key, TCachedOverview{});
    if (FOverviews.size() > OverviewCacheBases) FOverviews.pop_back();
  }
  TCachedOverview& entry = FOverviews.front().second;
  // Sessions still reading the previous version keep their own copy.
  if (!entry.Cache || entry.Stamp != stamp) {
    entry.Stamp = stamp;
    entry.Cache = std::make_shared<TOverviewCache>(FOverviewBudget);
  }
  return entry.Cache;
}

void TgwMgsNNTPServer::SetNewsSettings(const TNewsSettings& value) {
  FNewsSettings = value;
  // Records already kept stay; the room left moves by the change.
  const auto limit = static_cast<std::int64_t>(value.OverviewCacheSize);
  *FOverviewBudget += limit - FOverviewLimit;
  FOverviewLimit = limit;
  FPostingBudget->SetLimit(value.PostingMemory);
}
