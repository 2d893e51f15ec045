#include "config/CustomUsersCfg.h"

#include "base/TextCase.h"
#include "base/Trim.h"

void TUserInfo::SetName(std::string_view name) {
  Name = std::string(name);
  UpperName = UpperCase(name);
}

namespace {

struct TField {
  std::string Value;
  std::size_t End;  // position after the field's text
};

// A field value: the token after the marker; the name may be quoted
// (blanks allowed, an unclosed quote takes the rest of the line).
TField ReadValue(std::string_view line, std::size_t pos, bool quotable) {
  if (quotable && pos < line.size() && line[pos] == '"') {
    const std::size_t close = line.find('"', pos + 1);
    if (close == std::string_view::npos) return {std::string(line.substr(pos + 1)), line.size()};
    return {std::string(line.substr(pos + 1, close - pos - 1)), close + 1};
  }
  const std::size_t end = SkipToSeparator(line, pos);
  return {std::string(line.substr(pos, end - pos)), end};
}

}  // namespace

std::optional<TUserInfo> ParseUserLine(std::string_view rawLine) {
  // The line break would otherwise end up in an unclosed quoted name.
  const std::string_view line = TrimRight(rawLine);
  if (line.size() < 5 || !StartsWithText(line, "link") ||
      !IsCfgSeparator(static_cast<unsigned char>(line[4])))
    return std::nullopt;

  TUserInfo user;
  const std::size_t addressEnd = SkipToSeparator(line, 5);
  user.Address.SetAsString(std::string(line.substr(5, addressEnd - 5)));

  // Fields begin only at the start of a token, so a marker byte inside a
  // password or a group string is part of that value, never a new field.
  std::size_t pos = addressEnd;
  while ((pos = SkipSeparators(line, pos)) < line.size()) {
    const char marker = line[pos];
    if (marker == '~') {
      TField f = ReadValue(line, pos + 1, true);
      user.SetName(f.Value);
      pos = f.End;
    } else if (marker == '#') {
      TField f = ReadValue(line, pos + 1, false);
      user.Password = std::move(f.Value);
      pos = f.End;
    } else if (marker == '$' && pos + 1 < line.size() && line[pos + 1] == '-') {
      TField f = ReadValue(line, pos + 2, false);
      user.ReadOnlyGroups = std::move(f.Value);
      pos = f.End;
    } else if (marker == '$') {
      TField f = ReadValue(line, pos + 1, false);
      user.Groups = std::move(f.Value);
      pos = f.End;
    } else if (marker == '&') {
      TField f = ReadValue(line, pos + 1, false);
      user.CodePage = std::move(f.Value);
      pos = f.End;
    }
    // Whatever else stands here (or trails a closing quote) is skipped to
    // the next separator.
    pos = SkipToSeparator(line, pos);
  }
  if (user.Name.empty()) return std::nullopt;
  return user;
}

void TCustomUsersCfg::SetPath(std::string_view path) {
  std::lock_guard<std::mutex> guard(FLock);
  DoSetPath(path);
}

void TCustomUsersCfg::Refresh() {
  std::lock_guard<std::mutex> guard(FLock);
  DoRefresh();
}

std::optional<TUserInfo> TCustomUsersCfg::FindUser(std::string_view loginName) {
  std::lock_guard<std::mutex> guard(FLock);
  DoRefresh();
  const std::string upper = UpperCase(loginName);
  for (const TUserInfo& user : FUsers)
    if (user.UpperName == upper) return user;
  return std::nullopt;
}

void TCustomUsersCfg::Clear() { FReading.clear(); }

void TCustomUsersCfg::CommitRead() { FUsers = std::move(FReading); }

void TCustomUsersCfg::ImportCfgLine(std::string& line) {
  if (auto user = ParseUserLine(line)) FReading.push_back(std::move(*user));
}
