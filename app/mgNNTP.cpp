/*
 * Loads the NNTP service's keys into its server, adding the FidoNet and news settings only when
 * that server is the news gateway.
 */
#include "app/mgNNTP.h"

#include "app/mgInit.h"
#include "gateway/gwMgsNNTPServer.h"

TMgsNNTP::TMgsNNTP(TServerFactory factory)
    : TMgsService("MgsNNTP", "Marlgate NNTP Server", "NNTP", std::move(factory)) {}

void TMgsNNTP::LoadKeys(TgwServer& server, const TTextCfg& cfg) {
  server.SetSettings(LoadServerSettings(cfg, NNTPServerKeys));
  if (auto* gateway = dynamic_cast<TgwMgsNNTPServer*>(&server)) {
    gateway->SetFtnSettings(LoadFtnSettings(cfg, FHostSettings));
    gateway->SetNewsSettings(LoadNewsSettings(cfg));
  }
}
