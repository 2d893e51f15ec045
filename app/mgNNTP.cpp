#include "app/mgNNTP.h"

#include "app/mgInit.h"

TMgsNNTP::TMgsNNTP(TServerFactory factory)
    : TMgsService("MgsNNTP", "Marlgate NNTP Server", "NNTP", std::move(factory)) {}

void TMgsNNTP::LoadKeys(TgwServer& server, const TTextCfg& cfg) {
  LoadServerKeys(server, cfg, NNTPServerKeys);
}
