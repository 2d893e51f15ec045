// The body of the marlgate executable: start-up in its order, then either a
// control request to a running host, or the service host itself. The
// services are passed in so that a test host can run the same path.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/mgService.h"
#include "app/mgServiceHost.h"

using TServicesFactory = std::function<std::vector<std::unique_ptr<TMgsService>>()>;

// The three product services, NNTP, SMTP and POP3, in that order.
std::vector<std::unique_ptr<TMgsService>> ProductServices();

// What window mode is handed by start-up; the window takes the instance
// lock itself, before it prepares the services.
struct TWindowStart {
  int* Argc = nullptr;
  char** Argv = nullptr;
  std::string ConfigPath;
  std::string ControlPath;
  std::string DebugLog;
  bool NoTimer = false;
  TServicesFactory MakeServices;
  // Run once the settings file is locked, before any server starts.
  std::function<void()> OnInstanceLocked;
};
using TWindowRunner = std::function<int(const TWindowStart&)>;

// The MSGID allocator set up for the settings file, then the services made
// and handed the host's settings read once from that file.
std::vector<std::unique_ptr<TMgsService>> PrepareServices(const std::string& configPath,
                                                          const TServicesFactory& makeServices);

// `eventLog` replaces the system log for failed starts when given; without
// `runWindow` this build has no window mode.
int MarlgateMain(int argc, char** argv, const TServicesFactory& makeServices,
                 TServiceHost::TEventLog eventLog = nullptr, TWindowRunner runWindow = nullptr);
