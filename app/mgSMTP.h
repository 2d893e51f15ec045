// The SMTP service module: service MgsSMTP, its gateway server and the
// configuration objects it owns.
#pragma once

#include "app/mgService.h"
#include "gateway/gwUsers.h"

class TMgsSMTP : public TMgsService {
public:
  // Without a factory the service has no server and refuses to start.
  explicit TMgsSMTP(TServerFactory factory = nullptr);
  // Sessions may still read the users file: stop before it goes.
  ~TMgsSMTP() override { Stop(); }
  TgwUsers& UsersCfg() { return FUsersCfg; }
  void SetHostSettings(const THostSettings& settings) override { FHostSettings = settings; }

protected:
  void LoadUsers(const TTextCfg& cfg) override;
  // The listening server's settings, then the mail gateway's own (the
  // FidoNet side, the mail settings, the users file) when the server is the gateway.
  void LoadKeys(TgwServer& server, const TTextCfg& cfg) override;

private:
  TgwUsers FUsersCfg;
  THostSettings FHostSettings;
};
