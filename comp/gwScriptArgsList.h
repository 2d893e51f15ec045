// The session variables a script instruction may ask for by name, and the
// value type scripts exchange with the server. Values only: a name or a
// command line reaches a script as a string, never as code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Nothing (no value), a truth value, a whole number, a real number or text.
using TScriptValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// An admission answer: true or a non-zero number admits, anything else refuses.
bool ScriptAdmits(const TScriptValue& value);
// A login answer: the text when the result is a non-empty string, else "".
std::string ScriptText(const TScriptValue& value);

// REMOTE_IP: an IPv4-mapped IPv6 peer as dotted IPv4, other addresses as
// the system writes them (RFC 5952 for IPv6).
std::string ScriptRemoteAddress(std::string_view address);

struct TScriptArgItem {
  std::string Name;
  TScriptValue Value;
};

class TgwScriptArgsList {
public:
  // The variable of that name (compared without regard to case); a missing
  // one is created with the whole number 0.
  TScriptValue& ParamByName(std::string_view name);
  void Set(std::string_view name, TScriptValue value) { ParamByName(name) = std::move(value); }

private:
  std::vector<TScriptArgItem> FItems;
};
