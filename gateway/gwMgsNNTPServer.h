// The news gateway's listening server: the NNTP engine's server with the
// settings the gateway sessions read (the FidoNet side and the news settings)
// and a shared cache of each base's article range, so that LIST does not open
// every base. Sessions are TgwMgsNNTPServerThread.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "comp/gwCustomNNTPServer.h"
#include "comp/gwCustomNNTPServerThread.h"
#include "gateway/FtnSettings.h"
#include "gateway/MessageIdIndex.h"
#include "gateway/NewsSettings.h"
#include "gateway/OverviewCache.h"
#include "gateway/PacketClock.h"
#include "gateway/gwUsers.h"

// Count, first and last article number of one base, valid while its files
// keep the stamps they had when the base was read.
struct TBaseRange {
  std::int32_t Count = 0;
  std::int32_t First = 0;
  std::int32_t Last = 0;
};

class TgwMgsNNTPServer : public TgwCustomNNTPServer {
public:
  TgwMgsNNTPServer();
  ~TgwMgsNNTPServer() override;

  // The FidoNet side of written messages and the news gateway's own
  // settings, both read by the sessions.
  const TFtnSettings& FtnSettings() const { return FFtnSettings; }
  void SetFtnSettings(const TFtnSettings& value) { FFtnSettings = value; }
  const TNewsSettings& NewsSettings() const { return FNewsSettings; }
  // Also sizes the overview cache and the posting budget.
  void SetNewsSettings(const TNewsSettings& value);
  // Shared by every session's POST.
  const std::shared_ptr<TgwMemoryBudget>& PostingBudget() const { return FPostingBudget; }

  // The cached range of a base, when `stamp` (its files' stamps) is the one
  // it was stored under.
  std::optional<TBaseRange> FindBaseRange(const std::string& key, const std::string& stamp) const;
  void StoreBaseRange(const std::string& key, const std::string& stamp, const TBaseRange& range);
  // The overview records of a base version (`key` names the base and the
  // rendering); a new version starts empty. The least recently used bases
  // beyond OverviewCacheBases are forgotten.
  std::shared_ptr<TOverviewCache> OverviewCache(const std::string& key, const std::string& stamp);
  static constexpr std::size_t OverviewCacheBases = 32;
  // Bytes the overview records of all bases may take; NewsSettings sets it.
  std::int64_t OverviewCacheRoom() const { return *FOverviewBudget; }
  // A thread that renders overview records ahead of a session: one less
  // than the machine has cores, for all sessions together. False when none
  // is free; a taken one is given back.
  bool TakeOverviewHelper();
  void GiveOverviewHelper();

  // Creation times (and so names) of the packets the sessions post.
  TPacketClock PacketClock;
  // The users file every session's login is checked against.
  TgwUsers& Users() { return FUsers; }
  // Where each base's articles are by Message-ID, shared by the sessions.
  TMessageIdIndex& MessageIds() { return FMessageIds; }

protected:
  std::unique_ptr<TgwServerClientThread> GetThread() override;
  void Accept(TgwClientConnection& connection) override;
  void ClientDisconnect(TgwClientConnection& connection) override;

private:
  TFtnSettings FFtnSettings;
  TNewsSettings FNewsSettings;

  struct TCachedRange {
    std::string Stamp;
    TBaseRange Range;
  };
  mutable std::mutex FRangeLock;
  std::map<std::string, TCachedRange> FRanges;

  struct TCachedOverview {
    std::string Stamp;
    std::shared_ptr<TOverviewCache> Cache;
  };
  // Caches give their records back when freed.
  std::int64_t FOverviewLimit = static_cast<std::int64_t>(TNewsSettings{}.OverviewCacheSize);
  std::atomic<int> FOverviewHelpers{0};
  std::shared_ptr<std::atomic<std::int64_t>> FOverviewBudget =
      std::make_shared<std::atomic<std::int64_t>>(FOverviewLimit);
  std::shared_ptr<TgwMemoryBudget> FPostingBudget =
      std::make_shared<TgwMemoryBudget>(TNewsSettings{}.PostingMemory);
  std::mutex FOverviewLock;
  std::list<std::pair<std::string, TCachedOverview>> FOverviews;  // most recently used first

  TgwUsers FUsers;
  TMessageIdIndex FMessageIds;
};
