// One mail-submission session of the gateway: logins from the users file,
// recipients as FTN or Internet addresses, and each letter written as one
// packet of netmails for the tosser. The protocol and its replies are the
// engine's; building the netmails is TMailPost's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comp/gwCustomSMTPServerThread.h"
#include "ftn/FTNMsg.h"
#include "gateway/MailAddressList.h"
#include "gateway/gwMgsSMTPServer.h"
#include "gateway/gwUsers.h"

class TgwMgsSMTPServerThread : public TCustomSMTPServerThread {
public:
  explicit TgwMgsSMTPServerThread(TgwMgsSMTPServer& server);

protected:
  void Prepare() override;
  void UnPrepare() override;
  bool CheckLogin(const std::string& userName, const std::string& password) override;
  TSMTPSaveVerdict SaveMsg(const std::string& text) override;
  void ClearRecipientsList() override;
  TSMTPRcptVerdict AddRecipient(const std::string& address) override;

private:
  // Per connection: reset as a whole in Prepare.
  struct TGatewaySession {
    // The sender: the node itself until a login succeeds.
    TgwSessionUser User{};
    // The envelope recipients (RCPT) of the current transaction.
    std::vector<TMailRecipient> Recipients{};
  };

  // The login script's answer, else the users file's verdict.
  std::optional<TgwSessionUser> FindLogin(const std::string& userName, const std::string& password);
  // Writes the packet, then the flag file; throws EgwError when the packet
  // cannot be written.
  void WritePacket(std::vector<std::unique_ptr<TFTNMsg>> messages);

  TgwMgsSMTPServer& FMgsServer;
  TGatewaySession FGateway;
};
