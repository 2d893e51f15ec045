/*
 * Keeps the server-wide set of locked maildrop names under a mutex, so each name is held by one
 * session at a time.
 */
#include "comp/gwCustomPOP3Server.h"

#include "base/TextCase.h"

bool TgwCustomPOP3Server::LockMailDrop(std::string_view userName) {
  std::lock_guard<std::mutex> guard(FLockedLock);
  // Upper-casing makes "bob" and "BOB" one lock; insert reports false when the name was already
  // held.
  return FLockedMaildrops.insert(UpperCase(userName)).second;
}

void TgwCustomPOP3Server::UnLockMailDrop(std::string_view userName) {
  std::lock_guard<std::mutex> guard(FLockedLock);
  FLockedMaildrops.erase(UpperCase(userName));
}
