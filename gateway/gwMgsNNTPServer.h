// The news gateway's listening server: the NNTP engine's server with the
// settings the gateway sessions read (areas and users files, default rights,
// posting addresses and texts) and a shared cache of each base's article
// range, so that LIST does not open every base. Sessions are
// TgwMgsNNTPServerThread.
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
#include "ftn/Ftnbasics.h"
#include "ftn/Kludges.h"
#include "gateway/PacketClock.h"
#include "gateway/gwUsers.h"

enum TAreasConfig { acUnknown, acSquish, acFastEcho };

// Count, first and last article number of one base, valid while its files
// keep the stamps they had when the base was read.
struct TBaseRange {
  std::int32_t Count = 0;
  std::int32_t First = 0;
  std::int32_t Last = 0;
};

// Overview records of one base as one kind of session renders them (its
// character set and header encoding), valid for one version of the base's
// files. Sessions share it; the lock guards the map.
struct TOverviewCache {
  explicit TOverviewCache(std::shared_ptr<std::atomic<std::int64_t>> budget) : Budget(std::move(budget)) {}
  ~TOverviewCache() { *Budget += static_cast<std::int64_t>(Headers.size()); }
  TOverviewCache(const TOverviewCache&) = delete;
  TOverviewCache& operator=(const TOverviewCache&) = delete;
  // Keeps the record unless the server's budget of kept records is spent.
  void Keep(const TArticleHeader& header);

  std::mutex Lock;
  std::unordered_map<std::int32_t, TArticleHeader> Headers;

private:
  // Shared with the server: a session may outlive the server's own list.
  std::shared_ptr<std::atomic<std::int64_t>> Budget;
};

class TgwMgsNNTPServer : public TgwCustomNNTPServer {
public:
  TgwMgsNNTPServer();
  ~TgwMgsNNTPServer() override;

  // AreasCfg, else SquishCfg (acSquish); else FastechoCfg (acFastEcho).
  TAreasConfig GetAreasConfigType() const { return FAreasConfigType; }
  void SetAreasConfigType(TAreasConfig value) { FAreasConfigType = value; }
  const std::string& GetSquishCfgName() const { return FSquishCfgName; }
  void SetSquishCfgName(const std::string& value);
  // UsersCfg
  const std::string& GetUsersCfgName() const { return FUsersCfgName; }
  void SetUsersCfgName(const std::string& value);
  // DefaultGroups, DefaultROGroups: rights of a client that does not log in.
  const std::string& GetDefaultGroups() const { return FDefaultGroups; }
  void SetDefaultGroups(const std::string& value) { FDefaultGroups = value; }
  const std::string& GetDefaultROGroups() const { return FDefaultROGroups; }
  void SetDefaultROGroups(const std::string& value) { FDefaultROGroups = value; }
  // Address: the gateway's own FTN address.
  std::string GetFtnAddress() const { return FFTNAddress.GetAsString(); }
  const TCommonAddress& GetFTNAddress() const { return FFTNAddress; }
  void SetDefaultAddres(const std::string& value) { FFTNAddress.SetAsString(value); }
  // PostFlag, PktDir, PktOrigAddress, TearLine, Origin
  const std::string& GetPostFlag() const { return FPostFlag; }
  void SetPostFlag(const std::string& value) { FPostFlag = value; }
  const std::string& GetPktDir() const { return FPktDir; }
  void SetPktDir(const std::string& value) { FPktDir = value; }
  const std::string& GetPktOrigAddress() const { return FPktOrigAddress; }
  void SetPktOrigAddress(const std::string& value) { FPktOrigAddress = value; }
  const std::string& GetTearLine() const { return FTearLine; }
  void SetTearLine(const std::string& value) { FTearLine = value; }
  const std::string& GetOrigin() const { return FOrigin; }
  void SetOrigin(const std::string& value) { FOrigin = value; }
  // NNTPTryFoundTo, NNTPDescriptionsInAnsi, PlainFido (flags)
  bool GetTryFoundTo() const { return FTryFoundTo; }
  void SetTryFoundTo(bool value) { FTryFoundTo = value; }
  bool GetDescriptionsInAnsi() const { return FDescriptionsInAnsi; }
  void SetDescriptionsInAnsi(bool value) { FDescriptionsInAnsi = value; }
  bool GetPlainFido() const { return FPlainFido; }
  void SetPlainFido(bool value) { FPlainFido = value; }
  // DefaultInternetGate
  const std::string& GetDefaultInternetGate() const { return FDefaultInternetGate; }
  void SetDefaultInternetGate(const std::string& value) { FDefaultInternetGate = value; }
  // FTNDomain: the domain of FTN host names and Message-IDs.
  const std::string& GetFTNDomain() const { return FFTNDomain; }
  void SetFTNDomain(const std::string& value) { FFTNDomain = value; }
  // NNTPMaxArticleSize, handed to every session.
  std::size_t GetMaxArticleSize() const { return FMaxArticleSize; }
  void SetMaxArticleSize(std::size_t value) { FMaxArticleSize = value; }

  // The cached range of a base, when `stamp` (its files' stamps) is the one
  // it was stored under.
  std::optional<TBaseRange> FindBaseRange(const std::string& key, const std::string& stamp) const;
  void StoreBaseRange(const std::string& key, const std::string& stamp, const TBaseRange& range);
  // The overview records of a base version (`key` names the base and the
  // rendering); a new version starts empty. The least recently used bases
  // beyond OverviewCacheBases are forgotten.
  std::shared_ptr<TOverviewCache> OverviewCache(const std::string& key, const std::string& stamp);
  static constexpr std::size_t OverviewCacheBases = 32;
  // Records kept over all bases (a few hundred bytes each).
  static constexpr std::int64_t OverviewCacheRecords = 300000;

  // Creation times (and so names) of the packets the sessions post.
  TPacketClock PacketClock;
  // The users file every session's login is checked against.
  TgwUsers& Users() { return FUsers; }

protected:
  std::unique_ptr<TgwServerClientThread> GetThread() override;
  void Accept(TgwClientConnection& connection) override;
  void ClientDisconnect(TgwClientConnection& connection) override;

private:
  TAreasConfig FAreasConfigType = acUnknown;
  std::string FSquishCfgName;
  std::string FUsersCfgName;
  std::string FDefaultGroups;
  std::string FDefaultROGroups;
  TCommonAddress FFTNAddress;
  std::string FPostFlag;
  std::string FPktDir;
  std::string FPktOrigAddress;
  std::string FTearLine;
  std::string FOrigin;
  bool FTryFoundTo = false;
  bool FDescriptionsInAnsi = false;
  bool FPlainFido = false;
  std::string FDefaultInternetGate;
  std::string FFTNDomain{DefaultFTNDomain};
  std::size_t FMaxArticleSize = 16 * 1024 * 1024;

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
  std::shared_ptr<std::atomic<std::int64_t>> FOverviewBudget =
      std::make_shared<std::atomic<std::int64_t>>(OverviewCacheRecords);
  std::mutex FOverviewLock;
  std::list<std::pair<std::string, TCachedOverview>> FOverviews;  // most recently used first

  TgwUsers FUsers;
};
