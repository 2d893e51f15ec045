/*
 * Converts script answers into admission and login results, rewrites the peer address that scripts
 * receive, and keeps the named session variables in order of first use.
 */
#include "comp/gwScriptArgsList.h"

#include "base/TextCase.h"

bool ScriptAdmits(const TScriptValue& value) {
  if (const bool* b = std::get_if<bool>(&value)) return *b;
  if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) return *i != 0;
  if (const double* d = std::get_if<double>(&value)) return *d != 0;
  return false;
}

std::string ScriptText(const TScriptValue& value) {
  if (const std::string* s = std::get_if<std::string>(&value)) return *s;
  return {};
}

// A dotted tail after the mapped prefix loses the prefix; the hex form of a mapped address, or the
// prefix alone, is returned as given.
std::string ScriptRemoteAddress(std::string_view address) {
  constexpr std::string_view kMapped = "::ffff:";
  if (address.size() > kMapped.size() && SameText(address.substr(0, kMapped.size()), kMapped) &&
      address.find('.') != std::string_view::npos)
    address.remove_prefix(kMapped.size());
  return std::string(address);
}

TScriptValue& TgwScriptArgsList::ParamByName(std::string_view name) {
  for (TScriptArgItem& item : FItems)
    if (SameText(item.Name, name)) return item.Value;
  // An unknown name is appended, so later lookups find the same slot.
  FItems.push_back(TScriptArgItem{std::string(name), std::int64_t{0}});
  return FItems.back().Value;
}
