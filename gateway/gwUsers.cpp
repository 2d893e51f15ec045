/*
 * Puts the users file behind one mutex shared by concurrent sessions: path changes and name
 * look-ups hold the lock, and a login is a look-up followed by a password check outside it.
 */
#include "gateway/gwUsers.h"

#include "base/TextCase.h"
#include "gateway/PasswordHash.h"

void TgwUsers::SetPath(std::string_view path) {
  // An empty path returns before locking and leaves the current file in place.
  if (path.empty()) return;
  std::lock_guard<std::mutex> guard(FLock);
  FCfg.SetPath(path);
}

std::string TgwUsers::GetPath() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FCfg.GetPath();
}

std::optional<TgwSessionUser> TgwUsers::FindUser(std::string_view name) {
  std::lock_guard<std::mutex> guard(FLock);
  // No path set yet means no users file, so every name is unknown.
  if (FCfg.GetPath().empty()) return std::nullopt;
  std::optional<TUserInfo> entry = FCfg.FindUser(name);
  if (!entry) return std::nullopt;
  const TClientCodePage page = CodePageOf(entry->CodePage);
  return TgwSessionUser{std::move(*entry), page};
}

std::optional<TgwSessionUser> TgwUsers::CheckLogin(std::string_view name,
                                                   std::string_view password) {
  // FindUser takes and releases the lock, so the password comparison runs without it.
  std::optional<TgwSessionUser> user = FindUser(name);
  // An entry without a password is a name for rights and addressing only:
  // letting it log in would open it to anyone who knows the name.
  if (!user || !PasswordMatches(user->Info.Password, password)) return std::nullopt;
  return user;
}

TClientCodePage TgwUsers::CodePageOf(std::string_view value) {
  if (SameText(value, "OEM")) return TClientCodePage::Oem;
  if (SameText(value, "ANSI")) return TClientCodePage::Ansi;
  if (SameText(value, "UTF-8") || SameText(value, "UTF8")) return TClientCodePage::Utf8;
  // Anything else falls back to KOI8-R, an empty value included; "koi8-r" itself lands here too.
  return TClientCodePage::Koi8;
}
