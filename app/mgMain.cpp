/*
 * Runs the marlgate executable from command line to exit code. Parse errors exit 2; help and
 * version print and exit 0; a control verb goes to the running host; otherwise the service host is
 * built and run. The settings path is made absolute before the process changes into its directory.
 * The debug log, control socket and MSGID state paths are all derived from that path, so a host
 * and a later control request for the same file meet on the same socket. Host settings are read
 * once and handed to every service before the host takes ownership of them.
 */
#include "app/mgMain.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/mgInit.h"
#include "app/mgNNTP.h"
#include "app/mgPOP3.h"
#include "app/mgSMTP.h"
#include "app/mgStartup.h"
#include "config/TextCfg.h"
#include "ftn/MsgIdSerial.h"
#include "gateway/gwMgsNNTPServer.h"
#include "gateway/gwMgsSMTPServer.h"
#include "gateway/gwMgsPOP3Server.h"
#include "mgVersion.h"

namespace {

constexpr const char* Usage =
    "usage: marlgate [--config FILE] [--start NAME[,NAME]|all]\n"
    "       marlgate [--config FILE] start|stop|pause NAME|all\n"
    "       marlgate [--config FILE] status [NAME]\n"
    "       marlgate [--config FILE] -Win9X [-notimer]\n"
    "       marlgate --help | --version\n";

constexpr const char* Help =
    "\n"
    "The service host of the NNTP, SMTP and POP3 gateways of a FidoNet node, or a\n"
    "request to the host already running for the same settings file.\n"
    "\n"
    "  --config FILE        main settings file (default: this program's path with .cfg)\n"
    "  --start NAME[,NAME]  services to start with the host: MgsNNTP, MgsSMTP, MgsPOP3, all\n"
    "  start|stop NAME|all  start or stop services of the running host\n"
    "  pause NAME|all       refused: the services cannot pause\n"
    "  status [NAME]        what the running host's services are doing\n"
    "  -Win9X, -notimer     the monitor window instead of the host\n"
    "  -h, --help           this text\n"
    "  --version            the version\n"
    "\n"
    "See marlgate(8) and marlgate.cfg(5).\n";

// An empty option means the program's own path with .cfg. If absolute() fails, the text is kept as
// given; otherwise it is normalised, so "./etc/../marlgate.cfg" started in /srv becomes
// "/srv/marlgate.cfg".
std::string AbsoluteConfigPath(const std::string& given) {
  if (given.empty()) return ConfigFileName(ExecutablePath());
  std::error_code ec;
  const auto path = std::filesystem::absolute(given, ec);
  return ec ? given : path.lexically_normal().string();
}

// What the host reads once: the FTN domain; a missing file leaves the
// default (the services report the file when they start).
THostSettings ReadHostSettings(const std::string& configPath) {
  // exists() with an error code returns false instead of throwing, so an unreadable path also
  // falls back to the default host settings.
  std::error_code ec;
  if (!std::filesystem::exists(configPath, ec)) return THostSettings{};
  TTextCfg cfg;
  cfg.SetPath(configPath);
  return LoadHostSettings(cfg);
}

}  // namespace

std::vector<std::unique_ptr<TMgsService>> ProductServices() {
  // Gateways not part of this build yet refuse to start with a message
  // saying so.
  std::vector<std::unique_ptr<TMgsService>> services;
  services.push_back(std::make_unique<TMgsNNTP>([] { return std::make_unique<TgwMgsNNTPServer>(); }));
  services.push_back(std::make_unique<TMgsSMTP>([] { return std::make_unique<TgwMgsSMTPServer>(); }));
  services.push_back(std::make_unique<TMgsPOP3>([] { return std::make_unique<TgwMgsPOP3Server>(); }));
  return services;
}

int MarlgateMain(int argc, char** argv, const TServicesFactory& makeServices,
                 TServiceHost::TEventLog eventLog) {
  // argv[0], the program itself, is left out of the options.
  const TStartupOptions options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.Error.empty()) {
    std::fprintf(stderr, "marlgate: %s\n%s", options.Error.c_str(), Usage);
    return 2;
  }
  if (options.Help) {
    std::printf("%s%s", Usage, Help);
    return 0;
  }
  if (options.Version) {
    std::printf("marlgate %s\n", MG_VERSION);
    return 0;
  }
  FixProcessFormats();
  const std::string configPath = AbsoluteConfigPath(options.ConfigPath);
  const std::string debugLog = DebugLogPath(configPath);
  const std::string controlPath = ControlSocketPath(configPath);
  // Control requests are sent before the chdir and before any host setup, and their result is the
  // exit code.
  if (options.Control) return RunControlCommand(controlPath, options.Control->Verb, options.Control->Name);
  // Relative names inside the settings then resolve beside the file. This must follow the
  // absolute-path step, since a relative --config names a file from the starting directory.
  if (::chdir(DirectoryOf(configPath).c_str()) != 0) {
    std::fprintf(stderr, "marlgate: cannot change to the directory of '%s'\n", configPath.c_str());
    return 1;
  }
  if (options.Win9X) {
    std::fputs("marlgate: the monitor window (Win9X) is not available in this build\n", stderr);
    return 1;
  }
  RaiseDescriptorLimit();
  try {
    SetupMsgIdSerial(TMsgIdSerial::StatePathFor(configPath));
    const THostSettings settings = ReadHostSettings(configPath);
    auto services = makeServices();
    // Every service is handed the same settings before the vector is moved into the host.
    for (auto& service : services) service->SetHostSettings(settings);
    TServiceHost host(configPath, controlPath, std::move(services));
    if (eventLog) host.OnEventLog = std::move(eventLog);
    return host.Run(options.StartServices);
  } catch (const std::exception& e) {
    AppendDebugLog(debugLog, e.what());
    std::fprintf(stderr, "marlgate: %s\n", e.what());
    return 1;
  }
}
