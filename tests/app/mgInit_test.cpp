// The key loaders: each settings struct built from the main settings file
// through the key table, every field from its own key, the table's value
// when the key is absent.
#include "app/mgInit.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "config/TextCfg.h"
#include "e2e/EchoEngine.h"
#include "support/TestSupport.h"

namespace {

// Read rewrites main.cfg and points the reader at it again, so one fixture can load several texts.
// The server shows whether loaded settings replace the ones it already held.
struct LoaderFixture : ::testing::Test {
  mgtest::TTempDir dir;
  TTextCfg cfg;
  TEchoServer server;

  // Returns the shared member, so a later Read changes what an earlier reference sees.
  const TTextCfg& Read(const std::string& text) {
    mgtest::WriteFile(dir.File("main.cfg"), text);
    cfg.SetPath(dir.File("main.cfg"));
    return cfg;
  }
  TgwServerSettings Load(const std::string& text, const TServerKeyNames& names) {
    return LoadServerSettings(Read(text), names);
  }
};

// Loaded settings are complete: every key missing from the file gets the table value rather than
// what the server held before. LogLevel 3 becomes 0, plain headers go back to quoted-printable,
// and the idle time-out becomes the NNTP default of 180000 ms.
TEST_F(LoaderFixture, AbsentKeysReplaceWhatTheServerHeld) {
  TgwServerSettings held;
  held.LogLevel = 3;
  held.LogName = "old.log";
  held.ThreadCacheSize = 7;
  held.NumSameConnections = 4;
  held.ScriptingEnable = true;
  held.HeadersTypeCode = htcPlain;
  server.SetSettings(held);
  server.SetSettings(Load("NNTPPort 119\n", NNTPServerKeys));
  const TgwServerSettings& s = server.Settings();
  EXPECT_EQ(s.Port, 119);
  EXPECT_EQ(s.LogLevel, 0);
  EXPECT_EQ(s.LogName, "");
  EXPECT_EQ(s.ThreadCacheSize, 0);
  EXPECT_EQ(s.TimeOut, 0);
  EXPECT_EQ(s.NumSameConnections, 0);
  EXPECT_FALSE(s.ScriptingEnable);
  EXPECT_EQ(s.WshTimeout, 0);
  EXPECT_EQ(s.HeadersTypeCode, htcQuotedPrintable);
  EXPECT_EQ(s.IdleTimeout, 180000);
}

// The shared keys ThreadTimeout, ThreadCacheSize, WshTimeout and EnableWshSupport reach all three
// protocols, while prefixed keys reach only their own. AuthRequired appears only for SMTP and
// BoxesPath only for POP3. With no idle key SMTP gets 300000 ms; POP3IdleTimeout 0 stays 0.
TEST_F(LoaderFixture, EachProtocolReadsItsOwnKeys) {
  const std::string text =
      "NNTPLogFileName nntp.log\nNNTPLogLevel 2\nNNTPPort 1119\nNNTPNumSameConnections 3\n"
      "SMTPLogFileName smtp.log\nSMTPLogLevel 4\nSMTPPort 1025\nSMTPNumSameConnections 5\n"
      "POP3LogFileName pop3.log\nPOP3LogLevel 1\nPOP3Port 1110\nPOP3NumSameConnections 6\n"
      "POP3IdleTimeout 0\nThreadTimeout 60\nThreadCacheSize 9\nWshTimeout 15\nEnableWshSupport\n"
      "SMTPAuthRequired\nPOP3MailBox /var/mail\n";
  const struct {
    const char* label;
    const TServerKeyNames& names;
    const char* log;
    int level, port, same, idle;
    bool auth;
    const char* boxes;
  } cases[] = {
      {"Nntp", NNTPServerKeys, "nntp.log", 2, 1119, 3, 180000, false, ""},
      {"Smtp", SMTPServerKeys, "smtp.log", 4, 1025, 5, 300000, true, ""},
      {"Pop3", POP3ServerKeys, "pop3.log", 1, 1110, 6, 0, false, "/var/mail"},
  };
  for (const auto& c : cases) {
    const TgwServerSettings s = Load(text, c.names);
    EXPECT_EQ(s.LogName, c.log) << c.label;
    EXPECT_EQ(s.LogLevel, c.level) << c.label;
    EXPECT_EQ(s.Port, c.port) << c.label;
    EXPECT_EQ(s.NumSameConnections, c.same) << c.label;
    EXPECT_EQ(s.IdleTimeout, c.idle) << c.label;
    // ThreadTimeout is given in seconds: 60 becomes 60000 ms.
    EXPECT_EQ(s.TimeOut, 60000) << c.label;
    EXPECT_EQ(s.ThreadCacheSize, 9) << c.label;
    EXPECT_EQ(s.WshTimeout, 15) << c.label;
    EXPECT_TRUE(s.ScriptingEnable) << c.label;
    EXPECT_EQ(s.AuthRequired, c.auth) << c.label;
    EXPECT_EQ(s.BoxesPath, c.boxes) << c.label;
  }
}

// The certificate and key are shared by every protocol, while the TLS port and bind addresses are
// per protocol. The NNTP row's POP3SPort and the SMTP row's NNTPBindAddress must not leak across.
TEST_F(LoaderFixture, TlsKeysAndListeningAddresses) {
  const std::string shared = "TLSCertificate /etc/fido/cert.pem\nTLSPrivateKey /etc/fido/key.pem\n";
  const struct {
    const char* label;
    std::string text;
    const TServerKeyNames& names;
    std::optional<int> tlsPort;
    const char* bind;
    bool allow;
  } cases[] = {
      {"Nntp", shared + "NNTPSPort 563\nNNTPBindAddress 127.0.0.1 ::1\nPOP3SPort 995\n", NNTPServerKeys,
       563, "127.0.0.1 ::1", false},
      {"Smtp", shared + "SMTPSPort 465\nAllowCleartextAuth\nNNTPBindAddress 10.0.0.1\n", SMTPServerKeys,
       465, "", true},
      {"Pop3", shared + "POP3SPort 995\nPOP3BindAddress 192.0.2.1\n", POP3ServerKeys, 995, "192.0.2.1",
       false},
      // 0, absent or no number: no TLS listener.
      {"Pop3 off", shared + "POP3SPort 0\n", POP3ServerKeys, std::nullopt, "", false},
      {"Nntp absent", shared, NNTPServerKeys, std::nullopt, "", false},
      {"Smtp junk", shared + "SMTPSPort secure\n", SMTPServerKeys, std::nullopt, "", false},
  };
  for (const auto& c : cases) {
    const TgwServerSettings s = Load(c.text, c.names);
    EXPECT_EQ(s.TlsPort, c.tlsPort) << c.label;
    EXPECT_EQ(s.BindAddresses, c.bind) << c.label;
    EXPECT_EQ(s.AllowCleartextAuth, c.allow) << c.label;
    EXPECT_EQ(s.TlsCertificate, "/etc/fido/cert.pem") << c.label;
    EXPECT_EQ(s.TlsPrivateKey, "/etc/fido/key.pem") << c.label;
  }
  // Without the TLS keys, both paths are empty.
  const TgwServerSettings none = Load("NNTPPort 119\n", NNTPServerKeys);
  EXPECT_EQ(none.TlsCertificate, "");
  EXPECT_EQ(none.TlsPrivateKey, "");
}

TEST_F(LoaderFixture, PlainTextInHeadersConcernsNntpAndPop3Only) {
  const struct {
    const char* label;
    const TServerKeyNames& names;
    THeadersTypeCode expected;
  } cases[] = {
      {"Nntp", NNTPServerKeys, htcPlain},
      {"Pop3", POP3ServerKeys, htcPlain},
      {"SmtpUnaffected", SMTPServerKeys, htcQuotedPrintable},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Load("PlainTextInHeaders\n", c.names).HeadersTypeCode, c.expected) << c.label;
}

// The key is in seconds: 30 becomes 30000 ms and 0 stays 0. A value that is not a number keeps the
// 180000 ms default, just as an absent key does.
TEST_F(LoaderFixture, IdleTimeoutNotANumberKeepsTheProtocolDefault) {
  const struct {
    const char* label;
    const char* line;
    int expected;
  } cases[] = {
      {"Absent", "", 180000},
      {"Garbage", "NNTPIdleTimeout soon\n", 180000},
      {"Zero", "NNTPIdleTimeout 0\n", 0},
      {"Given", "NNTPIdleTimeout 30\n", 30000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Load(c.line, NNTPServerKeys).IdleTimeout, c.expected) << c.label;
}

// 3000000 × 1000 = 3000000000 is above the int maximum of 2147483647. The expected value is that
// 32-bit unsigned product converted to int, which is -1294967296.
TEST_F(LoaderFixture, TimeOutIsComputedIn32Bits) {
  EXPECT_EQ(Load("ThreadTimeout 3000000\n", NNTPServerKeys).TimeOut,
            static_cast<int>(3000000u * 1000u));
}

// Every struct the loaders build from one file, for the field table below.
struct TLoaded {
  TgwServerSettings Nntp, Smtp, Pop3;
  TFtnSettings Ftn;
  TNewsSettings News;
};

struct FieldRow {
  const char* label;
  std::string line;  // the only line of the file
  // Pulls one loaded value out as text, so values of any type can be compared with strings.
  std::function<std::string(const TLoaded&)> field;
  std::string present;  // the field with the line
  std::string absent;   // the field from an empty file
};

// One overload for each field type FIELD meets, so every row reads the same way; enums print
// through their names.
std::string Text(bool value) { return value ? "on" : "off"; }
std::string Text(int value) { return std::to_string(value); }
std::string Text(std::size_t value) { return std::to_string(value); }
std::string Text(const std::string& value) { return value; }
std::string Text(TAreasFormat value) { return std::string(AreasFormatName(value)); }
std::string Text(TAreasConfig value) {
  if (value == TAreasConfig::acSquish) return "Squish";
  return value == TAreasConfig::acFastEcho ? "FastEcho" : "unknown";
}

// The member may be an expression such as Nntp.HeadersTypeCode == htcPlain, which then goes
// through the bool overload.
#define FIELD(member) [](const TLoaded& l) { return Text(l.member); }

TEST_F(LoaderFixture, EachFieldComesFromItsKeyWithTheTableDefaultWhenAbsent) {
  // FTNDomain defaults to fidonet.org. Setting AreasCfg makes the type Squish, and FastEcho when
  // absent. An unknown AreasFormat name falls back to recognise. 16M is read as 16777216, which is
  // also the default.
  const FieldRow rows[] = {
      {"port", "NNTPPort 1119", FIELD(Nntp.Port), "1119", "0"},
      {"thread cache", "ThreadCacheSize 9", FIELD(Nntp.ThreadCacheSize), "9", "0"},
      {"time-out in ms", "ThreadTimeout 60", FIELD(Nntp.TimeOut), "60000", "0"},
      {"idle time-out in ms", "NNTPIdleTimeout 30", FIELD(Nntp.IdleTimeout), "30000", "180000"},
      {"log level", "NNTPLogLevel 2", FIELD(Nntp.LogLevel), "2", "0"},
      {"log name", "NNTPLogFileName n.log", FIELD(Nntp.LogName), "n.log", ""},
      {"same-address limit", "NNTPNumSameConnections 3", FIELD(Nntp.NumSameConnections), "3", "0"},
      {"scripting", "EnableWshSupport", FIELD(Nntp.ScriptingEnable), "on", "off"},
      {"script time limit", "WshTimeout 15", FIELD(Nntp.WshTimeout), "15", "0"},
      {"plain headers", "PlainTextInHeaders", FIELD(Nntp.HeadersTypeCode == htcPlain), "on", "off"},
      {"smtp auth required", "SMTPAuthRequired", FIELD(Smtp.AuthRequired), "on", "off"},
      {"pop3 boxes", "POP3MailBox /var/mail", FIELD(Pop3.BoxesPath), "/var/mail", ""},
      {"ftn address", "Address 2:5020/9999", FIELD(Ftn.FTNAddress.GetAsString()), "2:5020/9999",
       ""},
      {"packet origin", "PktOrigAddress 2:5020/9999.1", FIELD(Ftn.PktOrigAddress), "2:5020/9999.1",
       ""},
      {"packet dir", "PktDir /spool/in", FIELD(Ftn.PktDir), "/spool/in", ""},
      {"post flag", "PostFlag /spool/toss.now", FIELD(Ftn.PostFlag), "/spool/toss.now", ""},
      {"tear line", "TearLine Our tear", FIELD(Ftn.TearLine), "Our tear", ""},
      {"origin", "Origin Our node", FIELD(Ftn.Origin), "Our node", ""},
      {"internet gate", "DefaultInternetGate 2:5020/1", FIELD(Ftn.DefaultInternetGate),
       "2:5020/1", ""},
      {"ftn domain of the host", "FTNDomain fidonet.net", FIELD(Ftn.FTNDomain), "fidonet.net",
       "fidonet.org"},
      {"plain fido", "PlainFido", FIELD(Ftn.PlainFido), "on", "off"},
      {"areas file", "AreasCfg a.cfg", FIELD(News.SquishCfgName), "a.cfg", ""},
      {"areas file type", "AreasCfg a.cfg", FIELD(News.AreasConfigType), "Squish", "FastEcho"},
      {"areas format named", "AreasFormat FidoConfig", FIELD(News.AreasFormat), "fidoconfig",
       "recognise"},
      {"areas format unknown: recognised", "AreasFormat hpt", FIELD(News.AreasFormat),
       "recognise", "recognise"},
      {"users file", "UsersCfg u.cfg", FIELD(News.UsersCfgName), "u.cfg", ""},
      {"default groups", "DefaultGroups AB", FIELD(News.DefaultGroups), "AB", ""},
      {"default read-only groups", "DefaultROGroups B", FIELD(News.DefaultROGroups), "B", ""},
      {"find addressee", "NNTPTryFoundTo", FIELD(News.TryFoundTo), "on", "off"},
      {"ansi descriptions", "NNTPDescriptionsInAnsi", FIELD(News.DescriptionsInAnsi), "on", "off"},
      {"article size", "NNTPMaxArticleSize 1000", FIELD(News.MaxArticleSize), "1000", "16777216"},
      {"article size with a unit", "NNTPMaxArticleSize 16M", FIELD(News.MaxArticleSize),
       "16777216", "16777216"},
  };
  // Every struct is loaded from one file. The FTN settings take host settings loaded from that
  // same file, as the services do.
  auto loadAll = [this](const std::string& text) {
    const TTextCfg& c = Read(text);
    return TLoaded{LoadServerSettings(c, NNTPServerKeys), LoadServerSettings(c, SMTPServerKeys),
                   LoadServerSettings(c, POP3ServerKeys), LoadFtnSettings(c, LoadHostSettings(c)),
                   LoadNewsSettings(c)};
  };
  // Loaded once, this gives the value for the "absent" column of every row.
  const TLoaded empty = loadAll("");
  for (const auto& r : rows) {
    EXPECT_EQ(r.field(loadAll(r.line + "\n")), r.present) << r.label;
    EXPECT_EQ(r.field(empty), r.absent) << r.label;
  }
}

#undef FIELD

// LoadFtnSettings takes FTNDomain from the host settings passed in, not from the file. A key with
// no value leaves the fidonet.org default.
TEST_F(LoaderFixture, FtnDomainIsTheHostsNotTheFilesAtServiceStart) {
  THostSettings host;
  host.FTNDomain = "example.net";
  EXPECT_EQ(LoadFtnSettings(Read("FTNDomain fidonet.net\n"), host).FTNDomain, "example.net");
  EXPECT_EQ(LoadHostSettings(Read("FTNDomain\n")).FTNDomain, "fidonet.org");
}

}  // namespace
