/*
 * Holds the table of main settings keys and reads typed values through it, so every loader and
 * check-config agree on names, defaults and fallback rules. Each reader first maps the caller's
 * name to its table row with KeyOrDie. It then asks the settings file for the row's own spelling;
 * ExistParam gives a 1-based line number, and 0 means the key is absent. The row then decides the
 * result: its Default text when the key is absent, and for an unusable value either that default
 * or zero/empty, depending on DefaultWhenInvalid. ChooseAreasFile uses the string reader to pick
 * one areas file by a fixed priority.
 */
#include "app/mgKeys.h"

#include <array>
#include <cstdlib>

#include "base/TextCase.h"
#include "config/TextCfg.h"

namespace {

using enum TKeyKind;

// The trailing bools are positional: the sixth argument is DefaultWhenInvalid and the seventh
// OnlyWhenPresent. So SMTPMaxMessageSize, with false, true, is assigned only when present, and
// MainKeyAsInt gives 0 for a bad value there. Defaults are text parsed at read time; for example,
// NNTPPostingMemory "67108864" is 64 MiB. Lookups scan in this order and stop at the first match,
// so a later row with an equal name would never be found.
constexpr std::array kKeys = {
    // Shared by the servers.
    TKeyInfo{"Address", Text, ksAll, "", "the gateway's own FTN address"},
    TKeyInfo{"ThreadTimeout", Integer, ksAll, "0", "socket read/write time-out, seconds"},
    TKeyInfo{"ThreadCacheSize", Integer, ksAll, "0", "session threads kept for reuse"},
    TKeyInfo{"EnableWshSupport", Flag, ksAll, "", "run the script hooks"},
    TKeyInfo{"WshTimeout", Integer, ksAll, "0", "script time limit, seconds"},
    TKeyInfo{"PlainTextInHeaders", Flag, ksNNTP | ksPOP3, "", "8-bit headers sent unencoded"},
    TKeyInfo{"UsersCfg", Text, ksAll, "", "users file"},
    TKeyInfo{"PktOrigAddress", Text, ksNNTP | ksSMTP, "", "origin address of written packets"},
    TKeyInfo{"PktDir", Text, ksNNTP | ksSMTP, "", "folder the tosser takes packets from"},
    TKeyInfo{"PostFlag", Text, ksNNTP | ksSMTP, "", "flag file made after each packet"},
    TKeyInfo{"TearLine", Text, ksNNTP | ksSMTP, "", "tear line of written messages"},
    TKeyInfo{"Origin", Text, ksNNTP | ksSMTP, "", "origin line text of echomail"},
    TKeyInfo{"DefaultInternetGate", Text, ksNNTP | ksSMTP, "", "FTN address of the Internet gate"},
    TKeyInfo{"PlainFido", Flag, ksNNTP | ksSMTP, "", "no RFC kludges in written messages"},
    TKeyInfo{"FTNDomain", Text, ksAll, "fidonet.org", "domain of FTN hosts and message ids",
             true},
    // News.
    TKeyInfo{"NNTPLogFileName", Text, ksNNTP, "", "NNTP log file (none when empty)"},
    TKeyInfo{"NNTPLogLevel", Integer, ksNNTP, "0", "NNTP log detail, 0 = off"},
    TKeyInfo{"NNTPPort", Integer, ksNNTP, "0", "NNTP port"},
    TKeyInfo{"DefaultGroups", Text, ksNNTP, "", "group codes of users who do not log in"},
    TKeyInfo{"DefaultROGroups", Text, ksNNTP, "", "read-only group codes of those users"},
    TKeyInfo{"NNTPTryFoundTo", Flag, ksNNTP, "", "find the addressee of replies"},
    TKeyInfo{"NNTPDescriptionsInAnsi", Flag, ksNNTP, "", "area descriptions are in ANSI"},
    TKeyInfo{"NNTPNumSameConnections", Integer, ksNNTP, "0", "connections per address, 0 = any"},
    TKeyInfo{"AreasCfg", Text, ksNNTP, "", "the tosser's areas text file"},
    TKeyInfo{"SquishCfg", Text, ksNNTP, "", "areas text file (when no AreasCfg)"},
    TKeyInfo{"FastechoCfg", Text, ksNNTP, "", "FastEcho areas file (when neither above)"},
    TKeyInfo{"AreasFormat", Text, ksNNTP, "recognise",
             "areas text file format: squish, fidoconfig, crashmail or recognise", true},
    TKeyInfo{"NNTPMaxArticleSize", Integer, ksNNTP, "16777216", "largest posted article, bytes",
             true},
    TKeyInfo{"NNTPPostingMemory", Integer, ksNNTP, "67108864",
             "bytes all postings in flight may hold together", true},
    TKeyInfo{"NNTPOverviewCacheSize", Integer, ksNNTP, "16777216",
             "bytes of overview records kept for all groups", true},
    TKeyInfo{"NNTPIdleTimeout", Integer, ksNNTP, "180", "idle client dropped after, seconds",
             true},
    // Mail in.
    TKeyInfo{"SMTPLogFileName", Text, ksSMTP, "", "SMTP log file (none when empty)"},
    TKeyInfo{"SMTPLogLevel", Integer, ksSMTP, "0", "SMTP log detail, 0 = off"},
    TKeyInfo{"SMTPPort", Integer, ksSMTP, "0", "SMTP port"},
    TKeyInfo{"SMTPNumSameConnections", Integer, ksSMTP, "0", "connections per address, 0 = any"},
    TKeyInfo{"ForceINTL", Flag, ksSMTP, "", "always write an INTL kludge"},
    TKeyInfo{"SMTPAuthRequired", Flag, ksSMTP, "", "mail only after AUTH LOGIN"},
    TKeyInfo{"SMTPMaxMessageSize", Integer, ksSMTP, "2147483647", "largest message, bytes", false,
             true},
    TKeyInfo{"SMTPIdleTimeout", Integer, ksSMTP, "300", "idle client dropped after, seconds",
             true},
    // Mail out.
    TKeyInfo{"POP3LogFileName", Text, ksPOP3, "", "POP3 log file (none when empty)"},
    TKeyInfo{"POP3LogLevel", Integer, ksPOP3, "0", "POP3 log detail, 0 = off"},
    TKeyInfo{"POP3Port", Integer, ksPOP3, "0", "POP3 port"},
    TKeyInfo{"POP3MailBox", Text, ksPOP3, "", "netmail folder served as mail boxes"},
    TKeyInfo{"POP3TrashFolder", Text, ksPOP3, "", "where deleted netmail goes"},
    TKeyInfo{"POP3BBSMode", Flag, ksPOP3, "", "BBS mode of the mail boxes"},
    TKeyInfo{"POP3NumSameConnections", Integer, ksPOP3, "0", "connections per address, 0 = any"},
    TKeyInfo{"POP3HoldFlagsMask", Integer, ksPOP3, "0", "attributes that hold a message (16 bits)"},
    TKeyInfo{"POP3IdleTimeout", Integer, ksPOP3, "600", "idle client dropped after, seconds",
             true},
    TKeyInfo{"POP3AttachPath", Text, ksPOP3, "", "folder file attaches are read from (none when empty)"},
    // Charsets.
    TKeyInfo{"DefaultCodePage", Text, ksAll, "KOI8", "code page of clients without a login",
             true},
    TKeyInfo{"FTNCharset", Text, ksAll, "CP866", "charset of written and unlabelled messages",
             true},
    // TLS and listening addresses.
    TKeyInfo{"TLSCertificate", Text, ksAll, "", "PEM certificate chain offered over TLS"},
    TKeyInfo{"TLSPrivateKey", Text, ksAll, "", "PEM private key of the certificate"},
    TKeyInfo{"AllowCleartextAuth", Flag, ksAll, "", "take logins without TLS although TLS is set up"},
    TKeyInfo{"NNTPSPort", Integer, ksNNTP, "0", "NNTP over TLS port, 0 = off"},
    TKeyInfo{"SMTPSPort", Integer, ksSMTP, "0", "SMTP over TLS port, 0 = off"},
    TKeyInfo{"POP3SPort", Integer, ksPOP3, "0", "POP3 over TLS port, 0 = off"},
    TKeyInfo{"NNTPBindAddress", Text, ksNNTP, "", "NNTP listening addresses (every interface when empty)"},
    TKeyInfo{"SMTPBindAddress", Text, ksSMTP, "", "SMTP listening addresses (every interface when empty)"},
    TKeyInfo{"POP3BindAddress", Text, ksPOP3, "", "POP3 listening addresses (every interface when empty)"},
};

// A name missing from the table aborts the process at once rather than reading as absent, so a
// misspelt key in a loader shows up on the first start instead of quietly giving defaults.
const TKeyInfo& KeyOrDie(std::string_view name) {
  const TKeyInfo* key = FindMainSettingsKey(name);
  // Loaders ask only for keys of the table; anything else is a typo in code.
  if (!key) std::abort();
  return *key;
}

// The default text goes through the same ParseCfgInt as file values; a Default that does not parse
// gives 0.
std::int32_t DefaultInt(const TKeyInfo& key) { return ParseCfgInt(key.Default).value_or(0); }

}  // namespace

// The span views the static table itself, so it stays valid for the program's life and keeps the
// sample-file order.
std::span<const TKeyInfo> MainSettingsKeys() { return kKeys; }

// Returns a pointer into the static table, or null when no row matches; that null is what KeyOrDie
// turns into an abort.
const TKeyInfo* FindMainSettingsKey(std::string_view name) {
  for (const TKeyInfo& key : kKeys)
    if (SameText(key.Name, name)) return &key;
  return nullptr;
}

// Worked cases: NNTPIdleTimeout absent gives 180, and present as "abc" it also gives 180, because
// its row has DefaultWhenInvalid. NNTPPort as "abc" gives 0, since its row does not. A valid
// number is returned as parsed, with no range check here.
std::int32_t MainKeyAsInt(const TTextCfg& cfg, std::string_view name) {
  const TKeyInfo& key = KeyOrDie(name);
  // The file is asked for the row's Name, not the caller's spelling; ExistParam returns 0 for an
  // absent key.
  if (cfg.ExistParam(key.Name) == 0) return DefaultInt(key);
  auto value = ParseCfgInt(cfg.ParamAsString(key.Name));
  if (!value) return key.DefaultWhenInvalid ? DefaultInt(key) : 0;
  return *value;
}

// Absent gives the row's Default. A present key with an empty value gives the Default only for
// DefaultWhenInvalid rows, so an empty FTNCharset line still yields "CP866" while an empty
// UsersCfg line stays empty.
std::string MainKeyAsString(const TTextCfg& cfg, std::string_view name) {
  const TKeyInfo& key = KeyOrDie(name);
  if (cfg.ExistParam(key.Name) == 0) return std::string(key.Default);
  std::string value = cfg.ParamAsString(key.Name);
  if (value.empty() && key.DefaultWhenInvalid) return std::string(key.Default);
  return value;
}

// A flag is its presence alone: whatever follows the key on its line is ignored, so even
// "PlainFido no" turns the flag on.
bool MainKeyAsFlag(const TTextCfg& cfg, std::string_view name) {
  return cfg.ExistParam(KeyOrDie(name).Name) != 0;
}

// ExistParam's 1-based number becomes a 0-based index into Lines(). GetToSpace takes the key word
// as the sysop typed it, case included, so a report can quote the line as written.
std::optional<TMainKeyLine> FindMainKeyLine(const TTextCfg& cfg, std::string_view name) {
  const TKeyInfo& key = KeyOrDie(name);
  const int number = cfg.ExistParam(key.Name);
  if (number == 0) return std::nullopt;
  const std::string& line = cfg.Lines()[static_cast<std::size_t>(number - 1)];
  return TMainKeyLine{number, GetToSpace(line), cfg.ParamAsString(key.Name)};
}

// Priority example: with AreasCfg empty and SquishCfg set, the SquishCfg name comes back as
// acSquish with Key "SquishCfg". With none of the three set, FileName and Key are both empty and
// the type is acFastEcho, so callers must test FileName before opening anything.
TAreasFileChoice ChooseAreasFile(const TTextCfg& cfg) {
  for (std::string_view key : {"AreasCfg", "SquishCfg"})
    if (std::string name = MainKeyAsString(cfg, key); !name.empty())
      return {name, TAreasConfig::acSquish, key};
  std::string name = MainKeyAsString(cfg, "FastechoCfg");
  std::string_view key = name.empty() ? std::string_view{} : std::string_view{"FastechoCfg"};
  return {name, TAreasConfig::acFastEcho, key};
}
