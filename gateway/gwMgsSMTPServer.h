// The mail gateway's listening server: the SMTP engine's server with the
// settings its sessions read (the FidoNet side, the mail settings), the users
// file they check logins against and the clock that names their packets.
// Sessions are TgwMgsSMTPServerThread.
#pragma once

#include <memory>

#include "comp/gwCustomSMTPServer.h"
#include "gateway/FtnSettings.h"
#include "gateway/PacketClock.h"
#include "gateway/SMTPSettings.h"
#include "gateway/gwUsers.h"

class TgwMgsSMTPServer : public TgwCustomSMTPServer {
public:
  TgwMgsSMTPServer();
  ~TgwMgsSMTPServer() override;

  const TFtnSettings& FtnSettings() const { return FFtnSettings; }
  void SetFtnSettings(const TFtnSettings& value) { FFtnSettings = value; }
  const TSMTPSettings& SMTPSettings() const { return FSMTPSettings; }
  void SetSMTPSettings(const TSMTPSettings& value) { FSMTPSettings = value; }

  // The users file, owned by the service; nullptr: nobody logs in.
  TgwUsers* GetUsers() const { return FUsers; }
  void SetUsers(TgwUsers* value) { FUsers = value; }

  // Creation times (and so names) of the packets the sessions write.
  TPacketClock PacketClock;

protected:
  std::unique_ptr<TgwServerClientThread> GetThread() override;
  void Accept(TgwClientConnection& connection) override;
  void ClientDisconnect(TgwClientConnection& connection) override;

private:
  TFtnSettings FFtnSettings;
  TSMTPSettings FSMTPSettings;
  TgwUsers* FUsers = nullptr;
};
