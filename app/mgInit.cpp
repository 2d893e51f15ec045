#include "app/mgInit.h"

#include <cstdint>

#include "comp/gwServer.h"
#include "config/TextCfg.h"

const TServerKeyNames NNTPServerKeys{"NNTPLogFileName", "NNTPLogLevel", "NNTPPort",
                                     "NNTPNumSameConnections", "NNTPIdleTimeout", 180, true};
const TServerKeyNames SMTPServerKeys{"SMTPLogFileName", "SMTPLogLevel", "SMTPPort",
                                     "SMTPNumSameConnections", "SMTPIdleTimeout", 300, false};
const TServerKeyNames POP3ServerKeys{"POP3LogFileName", "POP3LogLevel", "POP3Port",
                                     "POP3NumSameConnections", "POP3IdleTimeout", 600, true};

namespace {

// Seconds to milliseconds in 32-bit arithmetic, as the time-out always was.
int SecondsToMs(int seconds) {
  return static_cast<int>(static_cast<std::uint32_t>(seconds) * 1000u);
}

}  // namespace

void LoadServerKeys(TgwServer& server, const TTextCfg& cfg, const TServerKeyNames& names) {
  server.SetLogName(cfg.ParamAsString(names.LogFileName));
  server.SetLogLevel(cfg.ParamAsInt(names.LogLevel));
  server.SetPort(cfg.ParamAsInt(names.Port));
  server.SetTimeOut(SecondsToMs(cfg.ParamAsInt("ThreadTimeout")));
  server.SetThreadCacheSize(cfg.ParamAsInt("ThreadCacheSize"));
  server.SetNumSameConnections(cfg.ParamAsInt(names.NumSameConnections));
  server.SetScriptingEnable(cfg.ExistParam("EnableWshSupport") != 0);
  server.SetWshTimeout(cfg.ParamAsInt("WshTimeout"));
  if (names.ReadsPlainTextInHeaders)
    server.SetHeadersTypeCode(cfg.ExistParam("PlainTextInHeaders") != 0 ? htcPlain : htcQuotedPrintable);
  const int idle = cfg.ExistParam(names.IdleTimeout) != 0 ? cfg.ParamAsInt(names.IdleTimeout)
                                                          : names.DefaultIdleTimeout;
  server.SetIdleTimeout(idle > 0 ? SecondsToMs(idle) : 0);
}
