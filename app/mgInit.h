// The key loaders: one function per settings struct builds it from the main
// settings file through the key table (app/mgKeys.h), so the services and
// check-config read the same values. Every field is assigned, present or
// not: an absent key gives its absent value from the key table.
#pragma once

#include <string>
#include <string_view>

#include "comp/gwServerSettings.h"
#include "ftn/Kludges.h"
#include "gateway/FtnSettings.h"
#include "gateway/NewsSettings.h"
#include "gateway/SMTPSettings.h"
#include "gateway/POP3Settings.h"

class TTextCfg;

// Settings the host reads once at start and hands to every service.
struct THostSettings {
  std::string FTNDomain = std::string(DefaultFTNDomain);  // of FTN host names and Message-IDs
};

// The protocol's names for the keys that exist once per protocol; an empty
// name is a key the protocol does not read, which keeps its default.
struct TServerKeyNames {
  std::string_view LogFileName;         // NNTPLogFileName
  std::string_view LogLevel;            // NNTPLogLevel
  std::string_view Port;                // NNTPPort
  std::string_view NumSameConnections;  // NNTPNumSameConnections
  std::string_view IdleTimeout;         // NNTPIdleTimeout, seconds
  bool ReadsPlainTextInHeaders;         // NNTP and POP3 only
  std::string_view AuthRequired;        // SMTPAuthRequired
  std::string_view BoxesPath;           // POP3MailBox
  std::string_view TlsPort;             // NNTPSPort
  std::string_view BindAddress;         // NNTPBindAddress
};

extern const TServerKeyNames NNTPServerKeys;
extern const TServerKeyNames SMTPServerKeys;
extern const TServerKeyNames POP3ServerKeys;

TgwServerSettings LoadServerSettings(const TTextCfg& cfg, const TServerKeyNames& names);
THostSettings LoadHostSettings(const TTextCfg& cfg);
// The FTN domain is the host's, read once when the host starts.
TFtnSettings LoadFtnSettings(const TTextCfg& cfg, const THostSettings& host);
TNewsSettings LoadNewsSettings(const TTextCfg& cfg);
TSMTPSettings LoadSMTPSettings(const TTextCfg& cfg);
// The FTN domain is the host's, read once when the host starts.
TPOP3Settings LoadPOP3Settings(const TTextCfg& cfg, const THostSettings& host);
