// One service of the host: its name and display name, its gateway server and
// the configuration objects it owns, and the start and stop handlers. The
// three modules differ in their server, their keys and their users file.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/mgInit.h"
#include "comp/ScriptCfg.h"
#include "comp/gwServer.h"
#include "config/TextCfg.h"
#include "config/TwitIpCfg.h"

enum class TServiceState { Stopped, StartPending, Running, StopPending };

const char* StateText(TServiceState state);

class TMgsService {
public:
  // Makes the service's gateway server; nullptr when this build has none.
  using TServerFactory = std::function<std::unique_ptr<TgwServer>()>;

  TMgsService(std::string name, std::string displayName, std::string protocol,
              TServerFactory factory);
  virtual ~TMgsService();
  TMgsService(const TMgsService&) = delete;
  TMgsService& operator=(const TMgsService&) = delete;

  const std::string& Name() const { return FName; }
  const std::string& DisplayName() const { return FDisplayName; }
  // "NNTP", "SMTP" or "POP3"; also accepted as the service's short name.
  const std::string& Protocol() const { return FProtocol; }
  TServiceState State() const { return FState; }
  TgwServer* Server() const { return FServer.get(); }

  // Reads the main settings file, loads the server's keys and opens it.
  // Throws EgwError with the reason when the service cannot run.
  void Start(const std::string& configPath);
  void Stop();
  virtual void SetHostSettings(const THostSettings&) {}
  // Services are started on demand only and never paused.
  static constexpr bool AcceptsPause = false;

protected:
  // SMTP and POP3 point their users reader at the UsersCfg file here.
  virtual void LoadUsers(const TTextCfg&) {}
  virtual void LoadKeys(TgwServer& server, const TTextCfg& cfg) = 0;

  TTextCfg FTextCfg;
  TTwitIpCfg FTwitIpCfg;
  TScriptCfg FScriptCfg;

private:
  std::string FName;
  std::string FDisplayName;
  std::string FProtocol;
  std::unique_ptr<TgwServer> FServer;
  TServiceState FState = TServiceState::Stopped;
};
