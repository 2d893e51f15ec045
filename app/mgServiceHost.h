// The service host: one process offering the three services, each started on
// demand and stopped on its own, controlled through a Unix-domain socket
// beside the main settings file. Failed starts go to the system log.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/mgService.h"
#include "base/Fd.h"

class TServiceHost {
public:
  using TEventLog = std::function<void(const std::string& message)>;

  TServiceHost(std::string configPath, std::string controlPath,
               std::vector<std::unique_ptr<TMgsService>> services);
  ~TServiceHost();
  TServiceHost(const TServiceHost&) = delete;
  TServiceHost& operator=(const TServiceHost&) = delete;

  // Where failed starts are recorded; syslog (ident "marlgate") by default.
  TEventLog OnEventLog;
  // Run once the host holds the lock of its settings file and before any
  // service starts: no other host on that file and no session of this one
  // writes anything yet, so leftovers of a crashed run may be cleared.
  std::function<void()> OnInstanceLocked;

  // Starts the named services, then serves control requests until SIGTERM
  // or SIGINT; stops every service before it returns.
  int Run(const std::vector<std::string>& startNames);

  // One control request ("start MgsNNTP"), answered with text lines; the
  // last line is "OK" or "FAILED".
  std::string HandleRequest(std::string_view request);

  const std::vector<std::unique_ptr<TMgsService>>& Services() const { return FServices; }

private:
  // The services a name selects: "all", a service name or its protocol.
  std::vector<TMgsService*> Select(std::string_view name) const;
  bool StartOne(TMgsService& service, std::string& reply);
  void StopAll();
  void ServeControl(int handle);

  std::string FConfigPath;
  std::string FControlPath;
  TFd FInstanceLock;
  std::vector<std::unique_ptr<TMgsService>> FServices;
};

// One host or monitor window per settings file: an flock on the file, held
// for the process's life. Throws EgwError when another process holds it; an
// invalid descriptor when the file is not there (the services report that).
TFd LockInstance(const std::string& configPath);

// The control socket of a settings file, bound and listening. Throws
// EgwError when a host or a monitor window answers on it.
TFd TakeInstanceLock(const std::string& controlPath);

// How a failed start is reported to the sysop: "MgsNNTP: start failed: reason".
std::string StartFailedText(const TMgsService& service, const std::string& reason);

// Sends one request to a running host and prints its answer; the exit code
// is 0 when the host answered OK.
int RunControlCommand(const std::string& controlPath, std::string_view verb, std::string_view name);
