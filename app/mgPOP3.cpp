/*
 * Loads the POP3 service's keys and users file; a mail-out gateway server also gets the POP3
 * settings and the service-owned users reader.
 */
#include "app/mgPOP3.h"

#include "app/mgInit.h"
#include "app/mgKeys.h"
#include "gateway/gwMgsPOP3Server.h"

TMgsPOP3::TMgsPOP3(TServerFactory factory)
    : TMgsService("MgsPOP3", "Marlgate POP3 Server", "POP3", std::move(factory)) {}

// An empty UsersCfg leaves the users reader without a file.
void TMgsPOP3::LoadUsers(const TTextCfg& cfg) {
  const std::string users = MainKeyAsString(cfg, "UsersCfg");
  if (!users.empty()) FUsersCfg.SetPath(users);
}

void TMgsPOP3::LoadKeys(TgwServer& server, const TTextCfg& cfg) {
  server.SetSettings(LoadServerSettings(cfg, POP3ServerKeys));
  if (auto* gateway = dynamic_cast<TgwMgsPOP3Server*>(&server)) {
    gateway->SetPOP3Settings(LoadPOP3Settings(cfg, FHostSettings));
    // The gateway only gets a pointer to this reader, which lives as long as the service does.
    gateway->SetUsers(&FUsersCfg);
  }
}
