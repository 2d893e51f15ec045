// The users of the gateways: one users file shared by every session of a
// server or service, re-read under its lock when it changed, and the session
// user a login gives (rights, address and client code page). The login
// dialogue itself is each protocol engine's.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "comp/Transliterates.h"
#include "config/CustomUsersCfg.h"

// A user as a session takes it over: the users-file entry and the code page
// its client reads and writes.
struct TgwSessionUser {
  TUserInfo Info;
  TClientCodePage CodePage = TClientCodePage::Koi8;
};

class TgwUsers {
public:
  // Points at the users file and re-reads it when it changed; "" leaves the
  // file as it is. Throws EgwError when the file cannot be read.
  void SetPath(std::string_view path);
  std::string GetPath() const;

  // The first entry of that name (compared upper-cased), after a re-read of
  // a changed file; nothing without a users file. Throws EgwError when the
  // file cannot be read.
  std::optional<TgwSessionUser> FindUser(std::string_view name);
  // FindUser when the entry has a password and the given one matches it
  // (exactly, or through its crypt(3) hash); nothing otherwise.
  std::optional<TgwSessionUser> CheckLogin(std::string_view name, std::string_view password);

  // The users file's code page value: "OEM", "ANSI", "UTF-8" or "UTF8" in
  // any case, anything else KOI8-R.
  static TClientCodePage CodePageOf(std::string_view value);

private:
  // Guards the path; the reader locks its own records.
  mutable std::mutex FLock;
  TCustomUsersCfg FCfg;
};
