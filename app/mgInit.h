// Loading the main settings into a server: the keys every listening server
// shares and the per-protocol server keys (log, level, port, limits). Each
// gateway's own keys are loaded by its gateway loader on top of these.
#pragma once

#include <string_view>

class TgwServer;
class TTextCfg;

// The protocol's names for the keys that exist once per protocol.
struct TServerKeyNames {
  std::string_view LogFileName;         // NNTPLogFileName
  std::string_view LogLevel;            // NNTPLogLevel
  std::string_view Port;                // NNTPPort
  std::string_view NumSameConnections;  // NNTPNumSameConnections
  std::string_view IdleTimeout;         // NNTPIdleTimeout, seconds
  bool ReadsPlainTextInHeaders;         // NNTP and POP3 only
};

extern const TServerKeyNames NNTPServerKeys;
extern const TServerKeyNames SMTPServerKeys;
extern const TServerKeyNames POP3ServerKeys;

// Every property is assigned, present or not: an absent key gives its
// absent value from the key table (app/mgKeys.h), replacing what the
// server held.
void LoadServerKeys(TgwServer& server, const TTextCfg& cfg, const TServerKeyNames& names);
