/*
 * Runs the host process. Run takes SIGTERM and SIGINT through a signalfd, locks the settings file,
 * listens on the control socket, starts the requested services, then serves control connections
 * one at a time until a stop signal arrives. Every request goes through HandleRequest, whether it
 * comes from the command line or the socket, and is answered with text lines ending in OK or
 * FAILED. RunControlCommand is the client side of the same socket.
 */
#include "app/mgServiceHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Fd.h"
#include "base/TextCase.h"
#include "base/gwError.h"

namespace {

constexpr int ControlTimeoutMs = 5000;
constexpr std::size_t MaxControlRequest = 512;

// The path and its terminating NUL must both fit in sun_path, so a path exactly as long as
// sun_path is rejected; the copy includes the NUL.
sockaddr_un ControlAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path)
    throw EgwError("Control socket path too long: '" + path + "'");
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

int ConnectControl(const std::string& path) {
  const sockaddr_un addr = ControlAddress(path);
  const int handle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) return -1;
  if (::connect(handle, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(handle);
    return -1;
  }
  return handle;
}

// A second host on the same settings file would fight over the ports; a
// socket file left by a host that died is taken over.
int ListenControl(const std::string& path) {
  // A successful connect proves a live listener. Otherwise any file at the path is stale and is
  // removed, because bind fails on a name that already exists.
  const int running = ConnectControl(path);
  if (running >= 0) {
    ::close(running);
    throw EgwError("A host is already running on control socket '" + path + "'");
  }
  ::unlink(path.c_str());
  const sockaddr_un addr = ControlAddress(path);
  const int handle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) throw EgwError(std::string("Cannot create the control socket: ") + std::strerror(errno));
  // Only the host's own user may start and stop services.
  const mode_t old = ::umask(0177);
  const int bound = ::bind(handle, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0 || ::listen(handle, 8) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(handle);
    throw EgwError("Cannot listen on control socket '" + path + "': " + reason);
  }
  return handle;
}


// Each retry after a signal restarts the full timeout. Returns false on timeout or poll error, and
// true on any event, including a hang-up or error, which the next send or recv then reveals.
bool WaitFor(int handle, short events) {
  pollfd fd{handle, events, 0};
  int rc;
  do {
    rc = ::poll(&fd, 1, ControlTimeoutMs);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

void SendText(int handle, std::string_view text) {
  while (!text.empty() && WaitFor(handle, POLLOUT)) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of SIGPIPE; a partial send advances
    // the view and the loop sends the rest.
    const ssize_t sent = ::send(handle, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Reads one byte per recv so nothing past the line end is consumed. The line end is dropped; end
// of stream, a timeout or the 512-byte cap return what was read so far.
std::string ReadLine(int handle) {
  std::string line;
  char c;
  while (line.size() < MaxControlRequest && WaitFor(handle, POLLIN)) {
    if (::recv(handle, &c, 1, 0) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

// Strips spaces and control bytes, CR included; the cast keeps bytes of 0x80 and above from
// comparing as negative and being stripped.
std::string Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return std::string(text);
}

void SysLog(const std::string& message) {
  ::openlog("marlgate", LOG_PID, LOG_DAEMON);
  ::syslog(LOG_ERR, "%s", message.c_str());
}

}  // namespace

// One host per settings file: the lock lives as long as the host's process.
// A settings file not there yet is reported by the services as they start.
TFd LockInstance(const std::string& configPath) {
  TFd file(::open(configPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.Valid()) return file;
  // LOCK_NB makes a lock held by another process fail at once with EWOULDBLOCK; an interrupted
  // call is simply retried.
  while (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) throw EgwError("A host is already running on settings file '" + configPath + "'");
    throw EgwError("Cannot lock settings file '" + configPath + "': " + std::strerror(errno));
  }
  return file;
}

TServiceHost::TServiceHost(std::string configPath, std::string controlPath,
                           std::vector<std::unique_ptr<TMgsService>> services)
    : OnEventLog(SysLog),
      FConfigPath(std::move(configPath)),
      FControlPath(std::move(controlPath)),
      FServices(std::move(services)) {}

TServiceHost::~TServiceHost() { StopAll(); }

// Each service is added at most once, in FServices order, even when the name matches both its name
// and its protocol; an empty name selects none.
std::vector<TMgsService*> TServiceHost::Select(std::string_view name) const {
  std::vector<TMgsService*> selected;
  for (const auto& service : FServices)
    if (SameText(name, "all") || SameText(name, service->Name()) || SameText(name, service->Protocol()))
      selected.push_back(service.get());
  return selected;
}

bool TServiceHost::StartOne(TMgsService& service, std::string& reply) {
  if (service.State() == TServiceState::Running) {
    reply += service.Name() + ": already running\n";
    return true;
  }
  try {
    service.Start(FConfigPath);
  } catch (const std::exception& e) {
    const std::string message = StartFailedText(service, e.what());
    if (OnEventLog) OnEventLog("Service " + service.Name() + " (" + service.DisplayName() +
                               ") failed to start: " + e.what());
    reply += message + "\n";
    return false;
  }
  // For example "MgsSMTP: started on port 2525, TLS port 4650"; a TLS port of 0 means there is no
  // TLS listener and nothing is added.
  reply += service.Name() + ": started on port " +
           std::to_string(service.Server()->GetListenPort());
  if (const int tlsPort = service.Server()->GetTlsListenPort(); tlsPort != 0)
    reply += ", TLS port " + std::to_string(tlsPort);
  reply += "\n";
  return true;
}

std::string TServiceHost::HandleRequest(std::string_view request) {
  // The verb runs up to the first space and the name is the trimmed rest: "stop  MgsNNTP\r" gives
  // "stop" and "MgsNNTP".
  const std::string line = Trimmed(request);
  const std::size_t blank = line.find(' ');
  const std::string verb = line.substr(0, blank);
  std::string name = blank == std::string::npos ? "" : Trimmed(std::string_view(line).substr(blank));
  if (verb == "status" && name.empty()) name = "all";
  const std::vector<TMgsService*> selected = Select(name);
  // The name is checked before the verb, so a bare "frob" is answered with "no such service: " and
  // FAILED.
  if (selected.empty()) return "no such service: " + name + "\nFAILED\n";

  std::string reply;
  bool ok = true;
  for (TMgsService* service : selected) {
    if (verb == "start") {
      // StartOne is called before ok is tested, so one failure does not skip the later services,
      // as ok && StartOne would.
      ok = StartOne(*service, reply) && ok;
    } else if (verb == "stop") {
      // The state is read before Stop so the reply says whether anything stopped; stopping a
      // stopped service still answers OK.
      const bool running = service->State() == TServiceState::Running;
      service->Stop();
      reply += service->Name() + (running ? ": stopped\n" : ": not running\n");
    } else if (verb == "pause") {
      reply += service->Name() + ": pause is not accepted\n";
      ok = false;
    } else if (verb == "status") {
      reply += service->Name() + " " + StateText(service->State()) + " \"" + service->DisplayName() + "\"";
      if (service->State() == TServiceState::Running)
        reply += " port " + std::to_string(service->Server()->GetListenPort()) + " sessions " +
                 std::to_string(service->Server()->GetTotalSessions());
      reply += "\n";
    } else {
      // Returns at the first selected service, before anything has been done to it.
      return "unknown request: " + verb + "\nFAILED\n";
    }
  }
  return reply + (ok ? "OK\n" : "FAILED\n");
}

void TServiceHost::StopAll() {
  for (auto it = FServices.rbegin(); it != FServices.rend(); ++it) (*it)->Stop();
}

void TServiceHost::ServeControl(int listenHandle) {
  // A failed accept is ignored. Each connection carries one request and receives the whole answer
  // before the next connection is accepted.
  TFd client(::accept4(listenHandle, nullptr, nullptr, SOCK_CLOEXEC));
  if (client.Get() < 0) return;
  const std::string request = ReadLine(client.Get());
  SendText(client.Get(), HandleRequest(request));
}

int TServiceHost::Run(const std::vector<std::string>& startNames) {
  // Signals are taken through a descriptor by this thread alone: blocked
  // before any server thread exists, so every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  TFd signals(::signalfd(-1, &stopSignals, SFD_CLOEXEC));
  // Kept in a member so the lock lasts until the host is destroyed. It is taken before the control
  // socket, so a second host on the same file throws here.
  FInstanceLock = LockInstance(FConfigPath);
  TFd control = TakeInstanceLock(FControlPath);
  if (FInstanceLock.Valid() && OnInstanceLocked) OnInstanceLocked();

  for (const std::string& name : startNames) {
    // Command-line starts go through the same path as control requests; a failed start is reported
    // and the host keeps running.
    std::string reply = HandleRequest("start " + name);
    // rfind from size-2 skips the final line end and finds the one before it, so "MgsNNTP: started
    // on port 119\nOK\n" keeps "MgsNNTP: started on port 119\n".
    reply.erase(reply.rfind('\n', reply.size() - 2) + 1);  // the OK or FAILED line
    std::fputs(reply.c_str(), stderr);
  }
  for (;;) {
    pollfd fds[2] = {{signals.Get(), POLLIN, 0}, {control.Get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    // A pending stop signal wins over a waiting control connection; the signal is never read from
    // the descriptor, since the loop ends.
    if (fds[0].revents & POLLIN) break;
    if (fds[1].revents & POLLIN) ServeControl(control.Get());
  }
  StopAll();
  ::unlink(FControlPath.c_str());
  return 0;
}

TFd TakeInstanceLock(const std::string& controlPath) { return TFd(ListenControl(controlPath)); }

std::string StartFailedText(const TMgsService& service, const std::string& reason) {
  return service.Name() + ": start failed: " + reason;
}

int RunControlCommand(const std::string& controlPath, std::string_view verb, std::string_view name) {
  TFd handle(ConnectControl(controlPath));
  if (handle.Get() < 0) {
    std::fprintf(stderr, "marlgate: no host is running (control socket '%s': %s)\n",
                 controlPath.c_str(), std::strerror(errno));
    return 3;
  }
  SendText(handle.Get(), std::string(verb) + " " + std::string(name) + "\n");
  std::string answer;
  char chunk[4096];
  while (WaitFor(handle.Get(), POLLIN)) {
    const ssize_t got = ::recv(handle.Get(), chunk, sizeof chunk, 0);
    if (got <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(got));
  }
  // Only a final "OK\n" counts as success, so a truncated or empty answer fails.
  const bool ok = answer.ends_with("OK\n");
  // Drops the status line: "MgsNNTP: stopped\nOK\n" keeps "MgsNNTP: stopped\n". For "OK\n" alone
  // or an empty answer no earlier line end is found, and the body is empty.
  const std::size_t last = answer.rfind('\n', answer.size() >= 2 ? answer.size() - 2 : 0);
  const std::string body = last == std::string::npos ? "" : answer.substr(0, last + 1);
  std::fputs(body.c_str(), ok ? stdout : stderr);
  if (answer.empty()) std::fputs("marlgate: the host gave no answer\n", stderr);
  return ok ? 0 : 1;
}
