#include "app/mgNNTP.h"

#include "app/mgInit.h"
#include "config/TextCfg.h"
#include "gateway/gwMgsNNTPServer.h"

TMgsNNTP::TMgsNNTP(TServerFactory factory)
    : TMgsService("MgsNNTP", "Marlgate NNTP Server", "NNTP", std::move(factory)),
      FHostSettings{std::string(DefaultFTNDomain)} {}

void TMgsNNTP::LoadKeys(TgwServer& server, const TTextCfg& cfg) {
  LoadServerKeys(server, cfg, NNTPServerKeys);
  if (auto* gateway = dynamic_cast<TgwMgsNNTPServer*>(&server)) {
    LoadNNTPGatewayKeys(*gateway, cfg);
    gateway->SetFTNDomain(FHostSettings.FTNDomain);
  }
}

void LoadNNTPGatewayKeys(TgwMgsNNTPServer& server, const TTextCfg& cfg) {
  server.SetDefaultAddres(cfg.ParamAsString("Address"));
  server.SetPktOrigAddress(cfg.ParamAsString("PktOrigAddress"));
  server.SetDefaultGroups(cfg.ParamAsString("DefaultGroups"));
  server.SetDefaultROGroups(cfg.ParamAsString("DefaultROGroups"));
  server.SetPktDir(cfg.ParamAsString("PktDir"));
  server.SetPostFlag(cfg.ParamAsString("PostFlag"));
  server.SetTearLine(cfg.ParamAsString("TearLine"));
  server.SetTryFoundTo(cfg.ExistParam("NNTPTryFoundTo") != 0);
  server.SetDescriptionsInAnsi(cfg.ExistParam("NNTPDescriptionsInAnsi") != 0);
  server.SetOrigin(cfg.ParamAsString("Origin"));
  server.SetDefaultInternetGate(cfg.ParamAsString("DefaultInternetGate"));

  // AreasCfg names a Squish-style file, as SquishCfg does.
  std::string areas = cfg.ParamAsString("AreasCfg");
  if (areas.empty()) areas = cfg.ParamAsString("SquishCfg");
  if (areas.empty()) {
    areas = cfg.ParamAsString("FastechoCfg");
    server.SetAreasConfigType(acFastEcho);
  } else {
    server.SetAreasConfigType(acSquish);
  }
  server.SetSquishCfgName(areas);
  server.SetUsersCfgName(cfg.ParamAsString("UsersCfg"));
  server.SetPlainFido(cfg.ExistParam("PlainFido") != 0);

  const int maxArticle = cfg.ExistParam("NNTPMaxArticleSize") != 0 ? cfg.ParamAsInt("NNTPMaxArticleSize")
                                                                   : 16 * 1024 * 1024;
  server.SetMaxArticleSize(maxArticle > 0 ? static_cast<std::size_t>(maxArticle) : 0);
}
