// The NNTP service module: service MgsNNTP, its gateway server and the
// configuration objects it owns.
#pragma once

#include "app/mgService.h"

class TMgsNNTP : public TMgsService {
public:
  // Without a factory the service has no server and refuses to start.
  explicit TMgsNNTP(TServerFactory factory = nullptr);

  void SetHostSettings(const THostSettings& settings) override { FHostSettings = settings; }

protected:
  // The listening server's settings, then the news gateway's own (the
  // FidoNet side and the news settings) when the server is the gateway.
  void LoadKeys(TgwServer& server, const TTextCfg& cfg) override;

private:
  THostSettings FHostSettings;
};
