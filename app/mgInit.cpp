/*
 * Builds the settings structs each service runs with from the main settings file. check-config
 * calls the same loaders to show them. Every value is read through MainKeyAsString, MainKeyAsInt
 * or MainKeyAsFlag, so the key table supplies defaults for missing or unreadable keys. The loaders
 * then convert units, clamp values or keep struct defaults. The three TServerKeyNames tables give
 * each server its own key names for one shared loader. An empty name means that server has no such
 * setting, and its struct field keeps its default.
 */
#include "app/mgInit.h"

#include <cstdint>

#include "app/mgKeys.h"
#include "comp/Charsets.h"
#include "config/TextCfg.h"

// Holds, in order, the keys for log file, log level, port, same-connection limit and idle timeout,
// then whether PlainTextInHeaders applies, then the keys for auth, mailbox, TLS port and bind
// address. Only SMTP has an auth key, only POP3 a mailbox key, and SMTP alone skips
// PlainTextInHeaders.
const TServerKeyNames NNTPServerKeys{"NNTPLogFileName", "NNTPLogLevel", "NNTPPort",
                                     "NNTPNumSameConnections", "NNTPIdleTimeout", true, "", "",
                                     "NNTPSPort", "NNTPBindAddress"};
const TServerKeyNames SMTPServerKeys{"SMTPLogFileName", "SMTPLogLevel", "SMTPPort",
                                     "SMTPNumSameConnections", "SMTPIdleTimeout", false,
                                     "SMTPAuthRequired", "", "SMTPSPort", "SMTPBindAddress"};
const TServerKeyNames POP3ServerKeys{"POP3LogFileName", "POP3LogLevel", "POP3Port",
                                     "POP3NumSameConnections", "POP3IdleTimeout", true, "",
                                     "POP3MailBox", "POP3SPort", "POP3BindAddress"};

namespace {

// Seconds to milliseconds in 32-bit arithmetic, as the time-out always was.
int SecondsToMs(int seconds) {
  // The product wraps modulo 2^32 before the cast. For example, 5000000 seconds gives 705032704,
  // and -1 gives -1000.
  return static_cast<int>(static_cast<std::uint32_t>(seconds) * 1000u);
}

}  // namespace

TgwServerSettings LoadServerSettings(const TTextCfg& cfg, const TServerKeyNames& names) {
  TgwServerSettings settings;
  settings.LogName = MainKeyAsString(cfg, names.LogFileName);
  settings.LogLevel = MainKeyAsInt(cfg, names.LogLevel);
  settings.Port = MainKeyAsInt(cfg, names.Port);
  // ThreadTimeout is one key shared by all three servers and is stored in milliseconds.
  settings.TimeOut = SecondsToMs(MainKeyAsInt(cfg, "ThreadTimeout"));
  settings.ThreadCacheSize = MainKeyAsInt(cfg, "ThreadCacheSize");
  settings.NumSameConnections = MainKeyAsInt(cfg, names.NumSameConnections);
  settings.ScriptingEnable = MainKeyAsFlag(cfg, "EnableWshSupport");
  settings.WshTimeout = MainKeyAsInt(cfg, "WshTimeout");
  // When the server does not read PlainTextInHeaders, HeadersTypeCode keeps the struct's default.
  if (names.ReadsPlainTextInHeaders)
    settings.HeadersTypeCode =
        MainKeyAsFlag(cfg, "PlainTextInHeaders") ? htcPlain : htcQuotedPrintable;
  // 0 or less: the sysop asked for no idle limit.
  const int idle = MainKeyAsInt(cfg, names.IdleTimeout);
  // For example, 30 gives 30000 ms.
  settings.IdleTimeout = idle > 0 ? SecondsToMs(idle) : 0;
  if (!names.AuthRequired.empty()) settings.AuthRequired = MainKeyAsFlag(cfg, names.AuthRequired);
  if (!names.BoxesPath.empty()) settings.BoxesPath = MainKeyAsString(cfg, names.BoxesPath);
  // An unknown name keeps the designed KOI8-R.
  settings.DefaultCodePage =
      ClientCodePageByName(MainKeyAsString(cfg, "DefaultCodePage")).value_or(TClientCodePage::Koi8);
  // 0 or less: no TLS listener.
  if (!names.TlsPort.empty())
    if (const int tlsPort = MainKeyAsInt(cfg, names.TlsPort); tlsPort > 0) settings.TlsPort = tlsPort;
  if (!names.BindAddress.empty()) settings.BindAddresses = MainKeyAsString(cfg, names.BindAddress);
  settings.TlsCertificate = MainKeyAsString(cfg, "TLSCertificate");
  settings.TlsPrivateKey = MainKeyAsString(cfg, "TLSPrivateKey");
  settings.AllowCleartextAuth = MainKeyAsFlag(cfg, "AllowCleartextAuth");
  return settings;
}

THostSettings LoadHostSettings(const TTextCfg& cfg) {
  return THostSettings{MainKeyAsString(cfg, "FTNDomain")};
}

TFtnSettings LoadFtnSettings(const TTextCfg& cfg, const THostSettings& host) {
  TFtnSettings settings;
  settings.FTNAddress.SetAsString(MainKeyAsString(cfg, "Address"));
  settings.PktOrigAddress = MainKeyAsString(cfg, "PktOrigAddress");
  settings.PktDir = MainKeyAsString(cfg, "PktDir");
  settings.PostFlag = MainKeyAsString(cfg, "PostFlag");
  settings.TearLine = MainKeyAsString(cfg, "TearLine");
  settings.Origin = MainKeyAsString(cfg, "Origin");
  settings.DefaultInternetGate = MainKeyAsString(cfg, "DefaultInternetGate");
  // FTNDomain comes from the host settings, not from the key, so the FTN and POP3 structs share
  // one value.
  settings.FTNDomain = host.FTNDomain;
  settings.PlainFido = MainKeyAsFlag(cfg, "PlainFido");
  // A name FindCharset does not know falls back to CP866.
  settings.FTNCharset = FindCharset(MainKeyAsString(cfg, "FTNCharset")).value_or(charsets::Cp866);
  return settings;
}

TNewsSettings LoadNewsSettings(const TTextCfg& cfg) {
  TNewsSettings settings;
  const TAreasFileChoice areas = ChooseAreasFile(cfg);
  settings.SquishCfgName = areas.FileName;
  settings.AreasConfigType = areas.Type;
  // An unknown name is reported by check-config; the services then recognise.
  settings.AreasFormat =
      ParseAreasFormat(MainKeyAsString(cfg, "AreasFormat")).value_or(TAreasFormat::afRecognise);
  settings.UsersCfgName = MainKeyAsString(cfg, "UsersCfg");
  settings.DefaultGroups = MainKeyAsString(cfg, "DefaultGroups");
  settings.DefaultROGroups = MainKeyAsString(cfg, "DefaultROGroups");
  settings.TryFoundTo = MainKeyAsFlag(cfg, "NNTPTryFoundTo");
  settings.DescriptionsInAnsi = MainKeyAsFlag(cfg, "NNTPDescriptionsInAnsi");
  // A size with a unit or other text is no number: the table's default.
  const std::int32_t maxArticle = MainKeyAsInt(cfg, "NNTPMaxArticleSize");
  // Zero or negative values become 0 here.
  settings.MaxArticleSize = maxArticle > 0 ? static_cast<std::size_t>(maxArticle) : 0;
  const std::int32_t postingMemory = MainKeyAsInt(cfg, "NNTPPostingMemory");
  // PostingMemory keeps its struct default unless the value is positive. OverviewCacheSize also
  // accepts 0 and keeps its default only for negative values.
  if (postingMemory > 0) settings.PostingMemory = static_cast<std::size_t>(postingMemory);
  const std::int32_t overviewCache = MainKeyAsInt(cfg, "NNTPOverviewCacheSize");
  if (overviewCache >= 0) settings.OverviewCacheSize = static_cast<std::size_t>(overviewCache);
  return settings;
}

TSMTPSettings LoadSMTPSettings(const TTextCfg& cfg) {
  TSMTPSettings settings;
  settings.UsersCfgName = MainKeyAsString(cfg, "UsersCfg");
  // A size that is no positive number leaves the server's own limit.
  const std::int32_t maxSize = MainKeyAsInt(cfg, "SMTPMaxMessageSize");
  // For example, 0 or -1 keeps the server's own limit, and 1048576 sets that many bytes.
  if (maxSize > 0) settings.MaxMsgSize = static_cast<std::size_t>(maxSize);
  settings.ForceINTL = MainKeyAsFlag(cfg, "ForceINTL");
  return settings;
}

// Reads Address and FTNCharset exactly as LoadFtnSettings does, so the POP3 and FTN structs agree
// on both.
TPOP3Settings LoadPOP3Settings(const TTextCfg& cfg, const THostSettings& host) {
  TPOP3Settings settings;
  settings.FTNAddress.SetAsString(MainKeyAsString(cfg, "Address"));
  settings.TrashPath = MainKeyAsString(cfg, "POP3TrashFolder");
  // The attribute word is 16 bits wide: only the low 16 bits of the value count.
  settings.HoldFlagsMask = static_cast<std::uint16_t>(MainKeyAsInt(cfg, "POP3HoldFlagsMask") & 0xFFFF);
  settings.BBSMode = MainKeyAsFlag(cfg, "POP3BBSMode");
  settings.AttachPath = MainKeyAsString(cfg, "POP3AttachPath");
  settings.FTNCharset = FindCharset(MainKeyAsString(cfg, "FTNCharset")).value_or(charsets::Cp866);
  settings.FTNDomain = host.FTNDomain;
  return settings;
}
