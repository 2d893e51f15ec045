/*
 * Tests the check-config command by writing settings files into a temporary folder, running
 * RunCheckConfig on them in-process with string streams for output and errors, and matching pieces
 * of what it prints and returns. Each test writes marlgate.cfg, and the users, areas or script
 * files it names, before calling RunCheck. Table tests then overwrite the same files row by row
 * and run the command again. Output is matched by substring, so only the text inside each expected
 * piece has to match exactly. In these tests exit code 0 goes with "Configuration OK", 1 with a
 * file or line that could not be used, and 2 with a usage error.
 */
#include "app/mgCheckConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "app/mgInit.h"
#include "app/mgNNTP.h"
#include "app/mgPOP3.h"
#include "app/mgSMTP.h"
#include "config/TextCfg.h"
#include "e2e/EchoEngine.h"
#include "gateway/gwMgsNNTPServer.h"
#include "gateway/gwMgsSMTPServer.h"
#include "gateway/PasswordHash.h"
#include "support/TestSupport.h"

namespace {

// The outcome of one run: the exit code and everything written to each stream.
struct TRun {
  int Code;
  std::string Out;
  std::string Err;
};

// Fresh streams for each call mean a run sees only its own output. The args are the words after
// the command name: a settings file path, or a bad extra argument for the usage tests.
TRun RunCheck(std::vector<std::string> args) {
  std::ostringstream out, err;
  int code = RunCheckConfig(args, out, err);
  return {code, out.str(), err.str()};
}

// Every output check is a substring search, so the surrounding lines and their order do not
// matter.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each test gets its own temporary folder, so files written by one test never reach another.
class CheckConfig : public ::testing::Test {
protected:
  // Relative names inside marlgate.cfg, such as users.cfg, resolve to files written here, as the
  // expected "Users file:" path shows.
  void Write(const std::string& name, const std::string& text) {
    mgtest::WriteFile(FDir.File(name), text);
  }
  std::string Main() const { return FDir.File("marlgate.cfg"); }
  mgtest::TTempDir FDir;
};

TEST_F(CheckConfig, PrintsWhatEachReaderUnderstood) {
  // The main file mixes cases the reader must handle: a trailing "; news" comment, a double space
  // kept inside a value, a flag with no value, a key in other letter case reported under PktDir, a
  // timeout that is not a number, a mask above 16 bits, a second NNTPPort, an unknown key and two
  // twit-address lines.
  Write("marlgate.cfg",
        "NNTPPort 1119 ; news\n"
        "Origin   My  station\n"
        "PlainFido\n"
        "PKTDIRECTORY /spool/in\n"
        "NNTPIdleTimeout later\n"
        "POP3HoldFlagsMask 65537\n"
        "NNTPPort 25\n"
        "Bogus key\n"
        "UsersCfg users.cfg\n"
        "AreasCfg areas.cfg\n"
        "TwitIpAddr 10.*\n"
        "SMTPTWITIP 192.168.1.?\n"
        "wshfunction IsIpValid, Lua, /x.lua, Check, REMOTE_IP\n");
  // After # comes the password, which must never be printed; $AB gives the groups, $-B the
  // read-only groups and &ANSI the codepage, as the expected user row shows.
  Write("users.cfg", "link 2:5020/1.1 ~\"Guest User\" #TopSecret $AB $-B &ANSI\n");
  // In a Squish-style areas file -j selects JAM, -$gA sets group A and -$n the description; a
  // Passthrough area has no path, and a BadArea with -$ is Squish.
  Write("areas.cfg", "EchoArea FIDO.CHAT /fido/chat -j -$gA -$n\"Chat\"\nEchoArea PASS Passthrough\n"
                     "NetArea NETMAIL /fido/net\nBadArea BAD /fido/bad -$\n");
  TRun r = RunCheck({Main()});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  // 65537 is 0x10001, so keeping its low 16 bits leaves 1. The first NNTPPort wins and the later
  // one is listed as ignored, along with the unknown key and both twit lines. Keys that were not
  // given are marked "(default)".
  const std::vector<std::string> expected = {
      "NNTPPort                 = 1119\n",
      "Origin                   = \"My  station\"\n",
      "PlainFido                = on\n",
      "NNTPTryFoundTo           = off (default)\n",
      "PktDir                   = \"/spool/in\" (from the line of PKTDIRECTORY)\n",
      "NNTPIdleTimeout          = 180 (default: not a number: \"later\")\n",
      "SMTPIdleTimeout          = 300 (default)\n",
      "POP3HoldFlagsMask        = 65537 (low 16 bits kept: 1)\n",
      "SMTPMaxMessageSize       = 2147483647 (default, kept by the server)\n",
      "FTNDomain                = \"fidonet.org\" (default)\n",
      "Ignored lines (unknown key or a later duplicate):\n  NNTPPORT 25\n  BOGUS key\n",
      "  TWITIPADDR 10.*\n",
      "  SMTPTWITIP 192.168.1.?\n",
      "Script instructions:\n  IsIpValid: Lua \"/x.lua\" Check(REMOTE_IP) (file missing)\n",
      "Users file: " + FDir.File("users.cfg") + "\n  1 user(s)\n",
      "2:5020/1.1           name=\"Guest User\" groups=\"AB\" read-only=\"B\" codepage=\"ANSI\"\n",
      "(Squish-style, from AreasCfg)\n  2 echo, 1 net, 0 local area(s)\n",
      "echo  FIDO.CHAT                path=\"/fido/chat\" type=JAM group=A passthrough=no "
      "description=\"Chat\"\n",
      "echo  PASS                     path=\"\" type=none(Squish) group=- passthrough=yes",
      "net   NETMAIL ",
      "bad   BAD                      path=\"/fido/bad\" type=Squish",
      "Configuration OK\n",
  };
  for (const std::string& part : expected) EXPECT_TRUE(Has(r.Out, part)) << part << "\n" << r.Out;
  // The clear-text password from users.cfg must not appear anywhere in the report.
  EXPECT_FALSE(Has(r.Out, "TopSecret"));
  EXPECT_FALSE(Has(r.Out, "dupe "));
}

// A user with no password at all is not counted, so the second case warns about 2 of its 4 users.
// A hash cut to 20 characters is reported as one no login can match.
TEST_F(CheckConfig, CountsClearTextPasswordsAndUnusableHashes) {
  // A real hash from the gateway's own hashing function, so the "all hashed" case passes without
  // any warning.
  const std::string hash = *HashPassword("pw", TPasswordMethod::Sha512);
  const struct {
    const char* label;
    std::string users;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"all hashed",
       "link 2:5020/1 ~Ann #" + hash + "\nlink 2:5020/2 ~Bob #" + hash + "\n",
       {"  2 user(s)\n"},
       {"clear text", "cannot use"}},
      {"clear and hashed",
       "link 2:5020/1 ~Ann #" + hash + "\nlink 2:5020/2 ~\"Bob B\" #pw\nlink 2:5020/3 ~Cy #x\n"
       "link 2:5020/4 ~NoPass\n",
       {"  Warning: 2 user(s) with the password in clear text (mgutil passwd prints a hash to use "
        "instead): \"Bob B\", \"Cy\"\n"},
       {"cannot use"}},
      {"a hash cut short",
       "link 2:5020/1 ~Ann #" + hash.substr(0, 20) + "\n",
       {"  Warning: 1 user(s) whose password hash libcrypt cannot use (no login can succeed): "
        "\"Ann\"\n"},
       {"clear text"}},
  };
  // Each case rewrites both files, so nothing from an earlier case reaches the next one.
  for (const auto& c : cases) {
    Write("marlgate.cfg", "UsersCfg users.cfg\n");
    Write("users.cfg", c.users);
    TRun r = RunCheck({Main()});
    EXPECT_EQ(r.Code, 0) << c.label << "\n" << r.Err;
    for (const std::string& part : c.present) EXPECT_TRUE(Has(r.Out, part)) << c.label << "\n" << r.Out;
    for (const std::string& part : c.absent) EXPECT_FALSE(Has(r.Out, part)) << c.label << "\n" << r.Out;
    // Whatever the case, no password hash text may reach the output.
    EXPECT_FALSE(Has(r.Out, "$6$")) << c.label << ": a hash is no business of the output";
  }
}

// A FastEcho file of 100 zero bytes cannot be scanned. The command still prints its other
// sections, including the missing users file, then reports the scan error on the error stream and
// exits with 1.
TEST_F(CheckConfig, FastEchoFileAndNoUsers) {
  Write("marlgate.cfg", "FastechoCfg fe.cfg\n");
  Write("fe.cfg", std::string(100, '\0'));
  TRun r = RunCheck({Main()});
  EXPECT_EQ(r.Code, 1);
  EXPECT_TRUE(Has(r.Out, "Users file: none (UsersCfg not set)\n")) << r.Out;
  EXPECT_TRUE(Has(r.Out, "(FastEcho, from FastechoCfg)")) << r.Out;
  EXPECT_EQ(r.Err, "check-config: Scan file error. Filename: " + FDir.File("fe.cfg") + "\n");
  EXPECT_TRUE(Has(r.Out, "Configuration has errors\n"));
}

// The tosser's own list: its format, each area with description and group,
// bases not there yet and the lines that gave no area, by file and number.
TEST_F(CheckConfig, ToldWhatTheAreasFileGaveAndWhatNot) {
  // The folder for RU.MSG and an empty .jhr for RU.JAM make those two bases exist, while RU.NEW's
  // base is left absent so the warning about it can be checked.
  std::filesystem::create_directories(FDir.File("fido/msg"));
  mgtest::WriteFile(FDir.File("fido/jam.jhr"), "");
  // A fidoconfig file whose defaults set the Jam base type and whose areas sit in an included
  // file. Skipped lines are therefore reported by the included file's path and line number.
  Write("config", "# fidoconfig\nEchoAreaDefaults -b Jam\ninclude echo.cfg\n");
  Write("echo.cfg", "EchoArea RU.JAM " + FDir.File("fido/jam") + " -d \"Russian echo\" -g R\n"
                    "EchoArea RU.MSG " + FDir.File("fido/msg") + " -b Msg\n"
                    "EchoArea RU.NEW " + FDir.File("fido/new") + "\nEchoArea\n"
                    "ifdef HPT\n");
  struct Row {
    const char* label;
    std::string format;
    std::vector<std::string> want;
  } rows[] = {
      {"recognised", "",
       {"Areas file: " + FDir.File("config") + " (fidoconfig, from AreasCfg)\n",
        "echo  RU.JAM                   path=\"" + FDir.File("fido/jam") +
            "\" type=JAM group=R passthrough=no description=\"Russian echo\"\n",
        "echo  RU.MSG                   path=\"" + FDir.File("fido/msg") + "\" type=MSG group=-",
        "  Warning: area RU.NEW: its base " + FDir.File("fido/new") + ".jhr does not exist yet\n",
        "  Skipped lines:\n    " + FDir.File("echo.cfg") + ":4: EchoArea (no area tag)\n    " +
            FDir.File("echo.cfg") + ":5: ifdef HPT (variables and conditions",
        "Configuration OK\n"}},
      {"named", "AreasFormat fidoconfig\n",
       {"(fidoconfig, from AreasCfg and AreasFormat)\n", "3 echo, 0 net, 0 local area(s)\n"}},
      {"unknown name", "AreasFormat hpt\n",
       {"(fidoconfig, from AreasCfg)\n  Warning: AreasFormat \"hpt\" is none of squish, "
        "fidoconfig, crashmail, recognise: the format is recognised\n"}},
  };
  // SMTPAuthRequired keeps the unauthenticated-mail warning out of the output. An unknown
  // AreasFormat name does not fail the check: the format is recognised from the file, and a
  // warning is printed.
  for (const auto& r : rows) {
    Write("marlgate.cfg", "SMTPAuthRequired\nAreasCfg config\n" + r.format);
    TRun run = RunCheck({Main()});
    EXPECT_EQ(run.Code, 0) << r.label << run.Err;
    for (const std::string& part : r.want)
      EXPECT_TRUE(Has(run.Out, part)) << r.label << ": " << part << "\n" << run.Out;
    // The two bases that exist must never be warned about, whatever the format row.
    EXPECT_FALSE(Has(run.Out, "area RU.JAM: its base")) << r.label;
    EXPECT_FALSE(Has(run.Out, "area RU.MSG: its base")) << r.label;
  }
}

// A Squish-style line without a format flag names a Squish base or a *.MSG
// folder; only when neither is there is the base missing.
TEST_F(CheckConfig, AreaWithoutFormatFlagMayBeAFolder) {
  // NETMAIL points at an existing folder, so it counts as a *.MSG area with no warning. NET2
  // points at nothing and is warned about under its .sqd name.
  std::filesystem::create_directories(FDir.File("netmail"));
  Write("areas.cfg", "NetArea NETMAIL " + FDir.File("netmail") + "\nNetArea NET2 " +
                         FDir.File("none") + "\n");
  Write("marlgate.cfg", "SMTPAuthRequired\nAreasCfg areas.cfg\n");
  TRun run = RunCheck({Main()});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_FALSE(Has(run.Out, "area NETMAIL: its base")) << run.Out;
  EXPECT_TRUE(Has(run.Out, "  Warning: area NET2: its base " + FDir.File("none") +
                               ".sqd does not exist yet\n"))
      << run.Out;
}

// The services load the same file their own way; check-config must print
// exactly what their servers then hold.
TEST_F(CheckConfig, PrintsTheSettingsTheServicesLoad) {
  // NNTPMaxArticleSize 16M must come out as 16 × 1048576 = 16777216 bytes, and NNTPIdleTimeout
  // soon is not a number, so the services' own reading of these values is what the comparison
  // tests.
  Write("marlgate.cfg",
        "Address 2:5020/9999\nThreadTimeout 60\nThreadCacheSize 3\nPlainTextInHeaders\n"
        "PktDir /spool/in\nOrigin Our node\nFTNDomain fidonet.net\nNNTPPort 0\nNNTPLogLevel 2\n"
        "DefaultGroups AB\nNNTPMaxArticleSize 16M\nNNTPIdleTimeout soon\nSMTPPort 0\n"
        "SMTPAuthRequired\nPOP3Port 0\nPOP3MailBox /spool/net\nPOP3IdleTimeout 0\n"
        "UsersCfg " + FDir.File("users.cfg") + "\nAreasCfg " + FDir.File("areas.cfg") + "\n");
  Write("users.cfg", "link 2:5020/1.1 ~Guest #pw $A\n");
  Write("areas.cfg", "EchoArea FIDO.CHAT /fido/chat -j -$gA\n");
  // The reference is built the way the services load their settings: host settings first, taken
  // from the same file.
  TTextCfg text;
  text.SetPath(Main());
  const THostSettings host = LoadHostSettings(text);

  // Each factory keeps a pointer to the server it creates, so the server's settings can be read
  // after Start has built it. POP3 uses the echo server and is read through Server().
  TgwMgsNNTPServer* nntp = nullptr;
  TMgsNNTP nntpService([&nntp] {
    auto server = std::make_unique<TgwMgsNNTPServer>();
    nntp = server.get();
    return server;
  });
  auto echo = [] { return std::make_unique<TEchoServer>(); };
  TgwMgsSMTPServer* smtp = nullptr;
  TMgsSMTP smtpService([&smtp] {
    auto server = std::make_unique<TgwMgsSMTPServer>();
    smtp = server.get();
    return server;
  });
  TMgsPOP3 pop3Service(echo);
  // Host settings are given to each service before Start, the same order used when the services
  // start for real.
  for (TMgsService* service : std::initializer_list<TMgsService*>{&nntpService, &smtpService,
                                                                  &pop3Service}) {
    service->SetHostSettings(host);
    service->Start(Main());
  }

  // The reference is printed with the same print functions, so the check-config output must
  // contain this text exactly.
  std::ostringstream expected;
  PrintServerSettings(expected, "NNTP server", nntp->Settings());
  PrintServerSettings(expected, "SMTP server", smtpService.Server()->Settings());
  PrintServerSettings(expected, "POP3 server", pop3Service.Server()->Settings());
  PrintFtnSettings(expected, nntp->FtnSettings());
  PrintNewsSettings(expected, nntp->NewsSettings());
  PrintSMTPSettings(expected, smtp->SMTPSettings());
  TRun r = RunCheck({Main()});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(Has(r.Out, expected.str())) << expected.str() << "\n" << r.Out;
  // 16M is 16 × 1048576 = 16777216 bytes; the other two sizes appear only through the text
  // expected here.
  EXPECT_TRUE(Has(r.Out, "  MaxArticleSize           = 16777216 bytes\n")) << r.Out;
  EXPECT_TRUE(Has(r.Out, "  PostingMemory            = 67108864 bytes\n")) << r.Out;
  EXPECT_TRUE(Has(r.Out, "  OverviewCacheSize        = 16777216 bytes\n")) << r.Out;
  EXPECT_TRUE(Has(r.Out, "  FTNDomain                = \"fidonet.net\"\n")) << r.Out;
}

// Mail without a login lets anyone who reaches the port write netmail as the node.
TEST_F(CheckConfig, WarnsWhenMailNeedsNoLogin) {
  // The warning must appear exactly when SMTPAuthRequired is absent.
  const std::string warning = "Warning: SMTP accepts mail without authentication";
  struct Row {
    const char* label;
    std::string text;
    bool warned;
  } rows[] = {
      {"AuthRequired", "SMTPAuthRequired\n", false},
      {"NotRequired", "SMTPPort 25\n", true},
  };
  for (const auto& r : rows) {
    Write("marlgate.cfg", r.text);
    TRun run = RunCheck({Main()});
    EXPECT_EQ(run.Code, 0) << r.label << run.Err;
    EXPECT_EQ(Has(run.Out, warning), r.warned) << r.label << run.Out;
  }
}

// Scripting without an IsIpValid instruction closes every connection.
TEST_F(CheckConfig, WarnsWhenScriptingAdmitsNobody) {
  // Only an IsIpValid instruction removes the warning when scripting is on: IsUserValid alone does
  // not. Instructions without EnableWshSupport never warn.
  const std::string warning = "Warning: EnableWshSupport is set but there is no WSHFUNCTION IsIpValid";
  // The script file exists, so the last check expects no "(file missing)" note.
  Write("hooks.lua", "function Check(ip) return true end\n");
  // This form has no commas, unlike the other script lines, and the last check shows it is read
  // into the same instruction.
  const std::string ip = "WSHFUNCTION IsIpValid Lua \"" + FDir.File("hooks.lua") + "\" Check REMOTE_IP\n";
  struct Row {
    const char* label;
    std::string text;
    bool warned;
  } rows[] = {
      {"scripting with IsIpValid", "EnableWshSupport\n" + ip, false},
      {"scripting with IsUserValid only", "EnableWshSupport\nWSHFUNCTION IsUserValid, Lua, /u.lua, U\n", true},
      {"scripting without instructions", "EnableWshSupport\n", true},
      {"instructions without scripting", ip, false},
  };
  for (const auto& r : rows) {
    Write("marlgate.cfg", r.text);
    TRun run = RunCheck({Main()});
    EXPECT_EQ(run.Code, 0) << r.label << run.Err;
    EXPECT_EQ(Has(run.Out, warning), r.warned) << r.label << run.Out;
  }
  Write("marlgate.cfg", "EnableWshSupport\n" + ip);
  EXPECT_TRUE(Has(RunCheck({Main()}).Out, "  IsIpValid: Lua \"" + FDir.File("hooks.lua") + "\" Check(REMOTE_IP)\n"));
}

// One failure case: the arguments, the expected exit code and the exact text on the error stream.
struct ErrorRow {
  const char* label;
  std::string mainText;  // empty: no main file at all
  std::vector<std::string> args;
  int code;
  std::string err;
};

TEST_F(CheckConfig, ErrorsTable) {
  const std::string main = Main();
  const std::string users = FDir.File("nousers.cfg");
  const std::string areas = FDir.File("noareas.cfg");
  // A folder given as the main file fails just like a missing file. When the users and areas files
  // are both missing, both are reported, users first. A script line with three items is rejected.
  // More than one argument, or an option, gives the usage text and code 2.
  const ErrorRow rows[] = {
      {"missing main file", "", {FDir.File("none.cfg")}, 1,
       "check-config: Unable open file '" + FDir.File("none.cfg") + "'\n"},
      {"main file is a folder", "", {FDir.Path().string()}, 1,
       "check-config: Unable open file '" + FDir.Path().string() + "'\n"},
      {"missing users file", "UsersCfg nousers.cfg\n", {main}, 1,
       "check-config: Unable open file '" + users + "'\n"},
      {"users and areas both missing", "UsersCfg nousers.cfg\nSquishCfg noareas.cfg\n", {main}, 1,
       "check-config: Unable open file '" + users + "'\ncheck-config: Unable open file '" + areas +
           "'\n"},
      {"script line with three items", "WSHFUNCTION IsIpValid, Lua, /x.lua\n", {main}, 1,
       "check-config: Bad Script command!\n"},
      {"two files named", "", {"a", "b"}, 2, "usage: mgutil check-config [FILE]\n"},
      {"an option", "", {"--frobnicate"}, 2, "usage: mgutil check-config [FILE]\n"},
  };
  for (const auto& r : rows) {
    // Rows with no text do not point the command at marlgate.cfg, so whatever earlier rows wrote
    // there is never read by them.
    if (!r.mainText.empty()) Write("marlgate.cfg", r.mainText);
    TRun run = RunCheck(r.args);
    EXPECT_EQ(run.Code, r.code) << r.label;
    EXPECT_EQ(run.Err, r.err) << r.label;
  }
}

}  // namespace
