// The NNTP service module: service MgsNNTP, its gateway server and the
// configuration objects it owns.
#pragma once

#include "app/mgService.h"

class TMgsNNTP : public TMgsService {
public:
  // Without a factory the service has no server and refuses to start.
  explicit TMgsNNTP(TServerFactory factory = nullptr);

protected:
  void LoadKeys(TgwServer& server, const TTextCfg& cfg) override;
};
