/*
 * Loads the SMTP service's settings: the users file path first, then the generic listening
 * settings, and, only when the server is the mail gateway, its FidoNet, mail and users settings.
 */
#include "app/mgSMTP.h"

#include "app/mgInit.h"
#include "app/mgKeys.h"
#include "gateway/gwMgsSMTPServer.h"

TMgsSMTP::TMgsSMTP(TServerFactory factory)
    : TMgsService("MgsSMTP", "Marlgate SMTP Server", "SMTP", std::move(factory)) {}

// An empty UsersCfg leaves the users reader without a file.
void TMgsSMTP::LoadUsers(const TTextCfg& cfg) {
  const std::string users = MainKeyAsString(cfg, "UsersCfg");
  if (!users.empty()) FUsersCfg.SetPath(users);
}

void TMgsSMTP::LoadKeys(TgwServer& server, const TTextCfg& cfg) {
  server.SetSettings(LoadServerSettings(cfg, SMTPServerKeys));
  // Any other server type keeps only the generic listening settings loaded above.
  if (auto* gateway = dynamic_cast<TgwMgsSMTPServer*>(&server)) {
    gateway->SetFtnSettings(LoadFtnSettings(cfg, FHostSettings));
    gateway->SetSMTPSettings(LoadSMTPSettings(cfg));
    gateway->SetUsers(&FUsersCfg);
  }
}
