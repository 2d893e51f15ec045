// The users file: one "link" line per user (FTN address, ~name, #password,
// $groups, $-read-only groups, &code page). The object may be shared by the
// sessions of several servers, so it carries its own lock; every lookup
// takes it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/CustomCfg.h"
#include "ftn/Ftnbasics.h"

struct TUserInfo {
  TCommonAddress Address;
  std::string Name;
  std::string UpperName;  // Name upper-cased; what logins compare against
  std::string Groups;
  std::string ReadOnlyGroups;
  std::string Password;  // clear text compared exactly, or a crypt(3) hash
  std::string ReplyAddress;
  std::string ReplyTo;
  std::string CodePage;  // "OEM", "ANSI" or anything else (KOI8-R)

  // Name and UpperName always change together.
  void SetName(std::string_view name);
};

// OnRefresh runs under the users lock: it must not call back into the
// object's locked operations.
class TCustomUsersCfg : public TCustomCfg {
public:
  // Both take the users lock.
  void SetPath(std::string_view path) override;
  void Refresh() override;

  // Under the lock: refresh (re-reads a changed file; a missing file
  // raises), then a copy of the first user whose UpperName equals the
  // upper-cased login name. Later records of the same name are never found.
  std::optional<TUserInfo> FindUser(std::string_view loginName);

  // Runs `visit(const std::vector<TUserInfo>&)` under the lock and returns
  // what it returns; the records must not escape the call.
  template <class F>
  decltype(auto) WithUsers(F&& visit) {
    std::lock_guard<std::mutex> guard(FLock);
    return std::forward<F>(visit)(std::as_const(FUsers));
  }

  // Unlocked, for an owner that shares the object with no other thread.
  const std::vector<TUserInfo>& Users() const { return FUsers; }

protected:
  void Clear() override;
  void ImportCfgLine(std::string& line) override;
  void CommitRead() override;

private:
  std::mutex FLock;
  std::vector<TUserInfo> FUsers;
  std::vector<TUserInfo> FReading;
};

// One users-file line as the reader understands it; nothing when the line is
// no user (not a "link" line, or no name).
std::optional<TUserInfo> ParseUserLine(std::string_view line);
