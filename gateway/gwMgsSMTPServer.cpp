/*
 * Gives each connection a TgwMgsSMTPServerThread bound to this server and refreshes the server
 * info at construction and after each accept or disconnect.
 */
#include "gateway/gwMgsSMTPServer.h"

#include "gateway/gwMgsSMTPServerThread.h"

TgwMgsSMTPServer::TgwMgsSMTPServer() { UpdateServerInfo(); }

TgwMgsSMTPServer::~TgwMgsSMTPServer() { Close(); }

std::unique_ptr<TgwServerClientThread> TgwMgsSMTPServer::GetThread() {
  return std::make_unique<TgwMgsSMTPServerThread>(*this);
}

void TgwMgsSMTPServer::Accept(TgwClientConnection& connection) {
  TgwCustomSMTPServer::Accept(connection);
  // Refreshed only after the engine's own handling has run.
  UpdateServerInfo();
}

void TgwMgsSMTPServer::ClientDisconnect(TgwClientConnection& connection) {
  TgwCustomSMTPServer::ClientDisconnect(connection);
  UpdateServerInfo();
}
