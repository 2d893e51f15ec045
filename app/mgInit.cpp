#include "app/mgInit.h"

#include <cstdint>

#include "app/mgKeys.h"
#include "comp/gwServer.h"
#include "config/TextCfg.h"

const TServerKeyNames NNTPServerKeys{"NNTPLogFileName", "NNTPLogLevel", "NNTPPort",
                                     "NNTPNumSameConnections", "NNTPIdleTimeout", true};
const TServerKeyNames SMTPServerKeys{"SMTPLogFileName", "SMTPLogLevel", "SMTPPort",
                                     "SMTPNumSameConnections", "SMTPIdleTimeout", false};
const TServerKeyNames POP3ServerKeys{"POP3LogFileName", "POP3LogLevel", "POP3Port",
                                     "POP3NumSameConnections", "POP3IdleTimeout", true};

namespace {

// Seconds to milliseconds in 32-bit arithmetic, as the time-out always was.
int SecondsToMs(int seconds) {
  return static_cast<int>(static_cast<std::uint32_t>(seconds) * 1000u);
}

}  // namespace

void LoadServerKeys(TgwServer& server, const TTextCfg& cfg, const TServerKeyNames& names) {
  server.SetLogName(MainKeyAsString(cfg, names.LogFileName));
  server.SetLogLevel(MainKeyAsInt(cfg, names.LogLevel));
  server.SetPort(MainKeyAsInt(cfg, names.Port));
  server.SetTimeOut(SecondsToMs(MainKeyAsInt(cfg, "ThreadTimeout")));
  server.SetThreadCacheSize(MainKeyAsInt(cfg, "ThreadCacheSize"));
  server.SetNumSameConnections(MainKeyAsInt(cfg, names.NumSameConnections));
  server.SetScriptingEnable(MainKeyAsFlag(cfg, "EnableWshSupport"));
  server.SetWshTimeout(MainKeyAsInt(cfg, "WshTimeout"));
  if (names.ReadsPlainTextInHeaders)
    server.SetHeadersTypeCode(MainKeyAsFlag(cfg, "PlainTextInHeaders") ? htcPlain : htcQuotedPrintable);
  // 0 or less: the sysop asked for no idle limit.
  const int idle = MainKeyAsInt(cfg, names.IdleTimeout);
  server.SetIdleTimeout(idle > 0 ? SecondsToMs(idle) : 0);
}
