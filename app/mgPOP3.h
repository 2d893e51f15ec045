// The POP3 service module: service MgsPOP3, its gateway server and the
// configuration objects it owns.
#pragma once

#include "app/mgService.h"
#include "gateway/gwUsers.h"

class TMgsPOP3 : public TMgsService {
public:
  // Without a factory the service has no server and refuses to start.
  explicit TMgsPOP3(TServerFactory factory = nullptr);
  // Sessions may still read the users file: stop before it goes.
  ~TMgsPOP3() override { Stop(); }
  TgwUsers& UsersCfg() { return FUsersCfg; }

  void SetHostSettings(const THostSettings& settings) override { FHostSettings = settings; }

protected:
  void LoadUsers(const TTextCfg& cfg) override;
  // The listening server's settings, then the mail-out gateway's own and
  // the users file when the server is the gateway.
  void LoadKeys(TgwServer& server, const TTextCfg& cfg) override;

private:
  TgwUsers FUsersCfg;
  THostSettings FHostSettings;
};
