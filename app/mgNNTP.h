// The NNTP service module: service MgsNNTP, its gateway server and the
// configuration objects it owns.
#pragma once

#include "app/mgService.h"

class TgwMgsNNTPServer;

class TMgsNNTP : public TMgsService {
public:
  // Without a factory the service has no server and refuses to start.
  explicit TMgsNNTP(TServerFactory factory = nullptr);

  void SetHostSettings(const THostSettings& settings) override { FHostSettings = settings; }

protected:
  void LoadKeys(TgwServer& server, const TTextCfg& cfg) override;

private:
  THostSettings FHostSettings;
};

// The news gateway's own keys (areas and users files, default rights,
// posting settings), on top of the listening server's keys.
void LoadNNTPGatewayKeys(TgwMgsNNTPServer& server, const TTextCfg& cfg);
