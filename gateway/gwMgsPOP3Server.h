// The mail-out gateway's listening server: the POP3 engine's server with the
// gateway's settings and the users file its sessions log in against (the
// service's own). Sessions are TgwMgsPOP3ServerThread.
#pragma once

#include <memory>

#include "comp/gwCustomPOP3Server.h"
#include "gateway/POP3Settings.h"
#include "gateway/gwUsers.h"

class TgwMgsPOP3Server : public TgwCustomPOP3Server {
public:
  TgwMgsPOP3Server();
  ~TgwMgsPOP3Server() override;

  const TPOP3Settings& POP3Settings() const { return FPOP3Settings; }
  void SetPOP3Settings(const TPOP3Settings& value) { FPOP3Settings = value; }
  // The users file; nullptr (no file) lets nobody log in.
  TgwUsers* Users() const { return FUsers; }
  void SetUsers(TgwUsers* value) { FUsers = value; }

protected:
  std::unique_ptr<TgwServerClientThread> GetThread() override;
  void Accept(TgwClientConnection& connection) override;
  void ClientDisconnect(TgwClientConnection& connection) override;

private:
  TPOP3Settings FPOP3Settings;
  TgwUsers* FUsers = nullptr;
};
