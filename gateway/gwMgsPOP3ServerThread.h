// One mail-out session of the gateway: logs the user in from the users file,
// offers the netmail of the node's folder addressed to them (by address, or
// by name in BBS mode) as the maildrop, renders each letter on request and
// deletes or moves to the trash what the user deleted. The protocol and its
// replies are the engine's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comp/gwCustomPOP3ServerThread.h"
#include "config/CustomUsersCfg.h"
#include "gateway/gwMgsPOP3Server.h"
#include "msgbase/MsgBase.h"

struct TNetmail;

class TgwMgsPOP3ServerThread : public TgwCustomPOP3ServerThread {
public:
  explicit TgwMgsPOP3ServerThread(TgwMgsPOP3Server& server);
  ~TgwMgsPOP3ServerThread() override;

protected:
  void Prepare() override;
  void UnPrepare() override;

  bool CheckUser(const std::string& userName) override;
  bool CheckPassword(const std::string& password) override;
  std::optional<std::vector<TMailDropItem>> LoadMaildrop() override;
  std::optional<std::string> RetriveMsg(const TMailDropItem& item) override;
  bool DeleteMsg(const TMailDropItem& item) override;

  // The user of a name and password: the login script's answer, else the
  // users file's; nothing when neither knows it.
  std::optional<TgwSessionUser> FindUser(const std::string& password);
  // Whether the netmail under the base's cursor belongs to the maildrop.
  bool FilterRecord(TFTNDataSet& base) const;

private:
  // Per connection: reset as a whole in Prepare, released in UnPrepare.
  struct TGatewaySession {
    TUserInfo User{};  // Name as typed in USER; Address once logged in
    TClientCodePage CodePage = TClientCodePage::Koi8;
    bool HasOwnAddress = false;
    std::unique_ptr<TMsgBase> Base{};
    // The letter's identity without the suffix a duplicate gets, by Number.
    std::vector<std::string> Identity{};
  };

  // The record of an item, still holding the letter it held at PASS; nothing
  // (and a log line) otherwise.
  std::optional<TNetmail> LocateLetter(const TMailDropItem& item);
  std::string Render(const TNetmail& mail, const std::string& uidl);
  std::string AttachmentOf(const TNetmail& mail);

  TgwMgsPOP3Server& FMgsServer;
  TGatewaySession FGateway;
};
