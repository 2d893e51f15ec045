// The mail-out listening server: a TgwServer on port 110 that keeps the list
// of maildrops open in some session, so that one mailbox is open at most
// once. The gateway supplies the session class.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "comp/gwServer.h"

class TgwCustomPOP3Server : public TgwServer {
public:
  TgwCustomPOP3Server() : TgwServer(TgwServerSettings{.Port = 110}) {}

  // Takes the lock of a user name (compared without regard to case); false
  // when some session holds it already.
  bool LockMailDrop(std::string_view userName);
  // Gives the lock of that name back; a name not held is ignored.
  void UnLockMailDrop(std::string_view userName);

private:
  // Sessions take and give locks from their own threads.
  std::mutex FLockedLock;
  std::set<std::string> FLockedMaildrops;  // upper-cased names
};
