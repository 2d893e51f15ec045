#include "gateway/gwMgsNNTPServer.h"

#include "gateway/gwMgsNNTPServerThread.h"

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

std::shared_ptr<TOverviewCache> TgwMgsNNTPServer::OverviewCache(const std::string& key, const std::string& stamp) {
  std::lock_guard<std::mutex> guard(FOverviewLock);
  auto it = FOverviews.begin();
  while (it != FOverviews.end() && it->first != key) ++it;
  if (it != FOverviews.end()) {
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

std::int64_t TOverviewCache::RecordCost(const TArticleHeader& header) {
  // A map node with its allocation header, and the node's bucket.
  constexpr std::size_t kNode = sizeof(std::pair<const std::int32_t, TArticleHeader>) + 2 * sizeof(void*) + 16;
  std::size_t bytes = kNode + sizeof(void*);
  // Text past the strings' own small buffer lives on the heap.
  for (const std::string* text : {&header.Subject, &header.From, &header.Date, &header.MessageId, &header.References})
    if (text->size() >= sizeof(std::string)) bytes += text->size() + 1 + 16;
  return static_cast<std::int64_t>(bytes);
}

void TOverviewCache::Keep(const TArticleHeader& header) {
  const std::int64_t cost = RecordCost(header);
  if (Budget->fetch_sub(cost) < cost) {
    *Budget += cost;
    return;
  }
  std::lock_guard<std::mutex> guard(Lock);
  if (Headers.emplace(header.Number, header).second)
    Bytes += cost;
  else
    *Budget += cost;
}
