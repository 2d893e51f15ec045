/*
 * Gives each connection a TgwMgsPOP3ServerThread bound to this server and refreshes the server
 * info at construction and after each accept or disconnect.
 */
#include "gateway/gwMgsPOP3Server.h"

#include "gateway/gwMgsPOP3ServerThread.h"

TgwMgsPOP3Server::TgwMgsPOP3Server() { UpdateServerInfo(); }

TgwMgsPOP3Server::~TgwMgsPOP3Server() { Close(); }

std::unique_ptr<TgwServerClientThread> TgwMgsPOP3Server::GetThread() {
  return std::make_unique<TgwMgsPOP3ServerThread>(*this);
}

void TgwMgsPOP3Server::Accept(TgwClientConnection& connection) {
  TgwCustomPOP3Server::Accept(connection);
  // Refreshed only after the engine's own handling has run.
  UpdateServerInfo();
}

void TgwMgsPOP3Server::ClientDisconnect(TgwClientConnection& connection) {
  TgwCustomPOP3Server::ClientDisconnect(connection);
  UpdateServerInfo();
}
