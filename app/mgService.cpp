/*
 * Runs one service's life cycle around its gateway server. Start points the three settings readers
 * at the main file, lets the subclass load users and keys, and opens the server last. Stop closes
 * the server only when the service is Running.
 */
#include "app/mgService.h"

#include "base/gwError.h"

const char* StateText(TServiceState state) {
  switch (state) {
    case TServiceState::Stopped: return "stopped";
    case TServiceState::StartPending: return "start pending";
    case TServiceState::Running: return "running";
    case TServiceState::StopPending: return "stop pending";
  }
  // Reached only for a value outside the four enumerators.
  return "unknown";
}

TMgsService::TMgsService(std::string name, std::string displayName, std::string protocol,
                         TServerFactory factory)
    : FName(std::move(name)),
      FDisplayName(std::move(displayName)),
      FProtocol(std::move(protocol)),
      FServer(factory ? factory() : nullptr) {}

TMgsService::~TMgsService() { Stop(); }

void TMgsService::Start(const std::string& configPath) {
  if (FState == TServiceState::Running) return;
  if (!FServer) throw EgwError("The " + FProtocol + " gateway is not part of this build");
  FState = TServiceState::StartPending;
  try {
    FTextCfg.SetPath(configPath);
    FTwitIpCfg.SetPath(configPath);
    FScriptCfg.SetPath(configPath);
    LoadUsers(FTextCfg);
    FServer->SetTwitIpCfg(&FTwitIpCfg);
    FServer->SetScriptCfg(&FScriptCfg);
    LoadKeys(*FServer, FTextCfg);
    FServer->Open();
  } catch (...) {
    FState = TServiceState::Stopped;
    throw;
  }
  FState = TServiceState::Running;
}

void TMgsService::Stop() {
  if (FState != TServiceState::Running) return;
  FState = TServiceState::StopPending;
  FServer->Close();
  FState = TServiceState::Stopped;
}
