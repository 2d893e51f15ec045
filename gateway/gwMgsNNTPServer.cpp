#include "gateway/gwMgsNNTPServer.h"

#include "gateway/gwMgsNNTPServerThread.h"

TgwMgsNNTPServer::TgwMgsNNTPServer() { UpdateServerInfo(); }

TgwMgsNNTPServer::~TgwMgsNNTPServer() { Close(); }

void TgwMgsNNTPServer::SetSquishCfgName(const std::string& value) {
  if (value != FSquishCfgName) FSquishCfgName = value;
}

void TgwMgsNNTPServer::SetUsersCfgName(const std::string& value) {
  if (value != FUsersCfgName) FUsersCfgName = value;
}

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
