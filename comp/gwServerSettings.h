// What every listening server is configured with: port, pool, time-outs, log,
// per-address limit, scripting, header encoding. The values here are the
// servers' own before a settings file is read; app/ fills them from the keys.
#pragma once

#include <optional>
#include <string>

#include "comp/Transliterates.h"

struct TgwServerSettings {
  int Port = 0;                // 0 lets the system choose one
  int ThreadCacheSize = 7;     // session threads kept for reuse
  int TimeOut = 30000;         // socket read/write time-out, milliseconds
  int IdleTimeout = 0;         // silent client dropped after, milliseconds; 0 = never
  int LogLevel = 0;            // 0 = no log
  std::string LogName{};       // log file; empty = none
  int NumSameConnections = 0;  // connections per client address; 0 = any
  bool ScriptingEnable = false;
  int WshTimeout = 20;  // script time limit, seconds
  THeadersTypeCode HeadersTypeCode = htcQuotedPrintable;
  bool AuthRequired = false;  // mail only after a login
  std::string BoxesPath{};    // mail-box folder handed to each session
  TClientCodePage DefaultCodePage = TClientCodePage::Koi8;  // of clients without a login
  // The implicit-TLS port beside Port; none = no such listener, 0 lets the
  // system choose one.
  std::optional<int> TlsPort{};
  // Blank-separated IPv4/IPv6 addresses to listen on; empty = every interface.
  std::string BindAddresses{};
  // PEM files; when both are set, TLS is offered (STARTTLS and TlsPort).
  std::string TlsCertificate{};
  std::string TlsPrivateKey{};
  // Logins over a cleartext connection are taken even though TLS is offered.
  bool AllowCleartextAuth = false;
};
