/*
 * Checks the startup helpers. ParseCommandLine turns an argument vector into a TStartupOptions,
 * and its flags, config path, service list, control request and error text are checked row by row.
 * ConfigFileName, DebugLogPath and ControlSocketPath derive file names from the executable path.
 * RaiseDescriptorLimit is checked against the real descriptor limit of the process. Each table row
 * streams its label, so a failure names its case.
 */
#include "app/mgStartup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// A switch counts only with a leading slash or dash, in any letter case, and only when the whole
// argument is the word, so both Win9X and /Win9X2 leave the flag false. Error stays empty in every
// row, so these arguments are never rejected.
TEST(ParseCommandLine, WindowSwitchNeedsItsMarkAndTheWholeWord) {
  const struct {
    const char* label;
    std::vector<std::string> args;
    bool win9x;
    bool noTimer;
  } cases[] = {
      {"SlashUpper", {"/WIN9X"}, true, false},
      {"DashLower", {"-win9x"}, true, false},
      {"SlashMixed", {"/Win9X"}, true, false},
      {"NoMark", {"Win9X"}, false, false},
      {"LongerWord", {"/Win9X2"}, false, false},
      {"AnywhereOnTheLine", {"/install", "-notimer", "/win9x"}, true, true},
      {"NoTimerAlone", {"-NoTimer"}, false, true},
      {"Nothing", {}, false, false},
  };
  for (const auto& c : cases) {
    const TStartupOptions options = ParseCommandLine(c.args);
    EXPECT_EQ(options.Win9X, c.win9x) << c.label;
    EXPECT_EQ(options.NoTimer, c.noTimer) << c.label;
    EXPECT_EQ(options.Error, "") << c.label;
  }
}

TEST(ParseCommandLine, ConfigStartAndControlRequests) {
  // --config takes its value from the next argument, and --start takes a comma-separated list
  // after an equals sign. With no bare verb, Control stays empty.
  TStartupOptions options = ParseCommandLine({"--config", "/etc/fido/gate.cfg", "--start=MgsNNTP,MgsPOP3"});
  EXPECT_EQ(options.ConfigPath, "/etc/fido/gate.cfg");
  EXPECT_EQ(options.StartServices, (std::vector<std::string>{"MgsNNTP", "MgsPOP3"}));
  EXPECT_FALSE(options.Control);

  // A bare verb followed by a name becomes a control request, and --config=value works on the same
  // line.
  options = ParseCommandLine({"--config=x.cfg", "stop", "MgsSMTP"});
  ASSERT_TRUE(options.Control);
  EXPECT_EQ(options.Control->Verb, "stop");
  EXPECT_EQ(options.Control->Name, "MgsSMTP");
  EXPECT_EQ(options.ConfigPath, "x.cfg");

  // status alone is a request with an empty name, unlike start, which needs one.
  options = ParseCommandLine({"status"});
  ASSERT_TRUE(options.Control);
  EXPECT_EQ(options.Control->Name, "");
}

// -h and --help mean the same, and help still wins when other options come before it.
TEST(ParseCommandLine, HelpAndVersion) {
  const struct {
    const char* label;
    std::vector<std::string> args;
    bool help;
    bool version;
  } cases[] = {
      {"LongHelp", {"--help"}, true, false},
      {"ShortHelp", {"-h"}, true, false},
      {"Version", {"--version"}, false, true},
      {"HelpBesideConfig", {"--config", "x.cfg", "--help"}, true, false},
      {"NeitherOnAPlainStart", {"--start", "all"}, false, false},
  };
  for (const auto& c : cases) {
    const TStartupOptions options = ParseCommandLine(c.args);
    EXPECT_EQ(options.Help, c.help) << c.label;
    EXPECT_EQ(options.Version, c.version) << c.label;
    EXPECT_EQ(options.Error, "") << c.label;
  }
}

// Error holds the exact message text, so any change in its wording must be made in these rows too.
TEST(ParseCommandLine, UnusableLinesSayWhy) {
  const struct {
    const char* label;
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {"StartWithoutName", {"start"}, "marlgate start needs a service name or all"},
      {"ConfigWithoutValue", {"--config"}, "--config needs a value"},
      {"UnknownLongOption", {"--frobnicate"}, "unknown option --frobnicate"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCommandLine(c.args).Error, c.error) << c.label;
}

// Only the last extension of the file part is swapped, so a dot in a directory is ignored and the
// leading dot of a hidden file does not count; /srv/gate.bin64 becomes /srv/gate.cfg. The debug
// log always sits beside the config as mg_debug.log.
TEST(ConfigFileName, ReplacesTheExtensionOrAppends) {
  const struct {
    const char* label;
    const char* exe;
    const char* cfg;
    const char* debugLog;
  } cases[] = {
      {"NoExtension", "/opt/fido/marlgate", "/opt/fido/marlgate.cfg", "/opt/fido/mg_debug.log"},
      {"DotInDirectory", "/opt/a.b/gate", "/opt/a.b/gate.cfg", "/opt/a.b/mg_debug.log"},
      {"WithExtension", "/opt/a.b/GATE.EXE", "/opt/a.b/GATE.cfg", "/opt/a.b/mg_debug.log"},
      {"LongExtension", "/srv/gate.bin64", "/srv/gate.cfg", "/srv/mg_debug.log"},
      {"HiddenFile", "/srv/.gate", "/srv/.gate.cfg", "/srv/mg_debug.log"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConfigFileName(c.exe), c.cfg) << c.label;
    EXPECT_EQ(DebugLogPath(ConfigFileName(c.exe)), c.debugLog) << c.label;
  }
  // The control socket name swaps .cfg for .ctl.
  EXPECT_EQ(ControlSocketPath("/opt/fido/marlgate.cfg"), "/opt/fido/marlgate.ctl");
}

TEST(RaiseDescriptorLimit, LiftsTheSoftLimitToTheHardLimit) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit original = limit;
  // Lowering the soft limit to 64 first makes the raise visible; when the hard limit is 64 or
  // less, the soft limit stays as it was.
  if (limit.rlim_max > 64) {
    limit.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  // The returned value is the new soft limit, which must equal the hard limit.
  EXPECT_EQ(RaiseDescriptorLimit(), static_cast<long>(original.rlim_max));
  // Puts the original limits back so that later tests in the process see them.
  setrlimit(RLIMIT_NOFILE, &original);
}

}  // namespace
