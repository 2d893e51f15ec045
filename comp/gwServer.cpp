/*
 * Runs a TCP server. Open loads TLS, opens a listening socket per bind address for the plain and
 * TLS ports, and starts an accept thread that polls them together with an eventfd used to wake it.
 * Each accepted socket becomes a listed connection, is screened against the twit list and the
 * per-address limit, and goes to the thread pool while still connected. Close undoes this in
 * order, letting commands under way finish first. FListLock guards the connection list, FBusyLock
 * the busy count, and FServerLock the log file, the twit refresh, the file problems and the info.
 */
#include "comp/gwServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/Trim.h"
#include "base/gwError.h"
#include "comp/FileMask.h"
#include "comp/BindAddress.h"
#include "comp/gwServerClientThread.h"
#include "comp/gwTlsContext.h"
#include "config/TwitIpCfg.h"

namespace {

std::string Format(const char* fmt, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

constexpr std::string_view kSettingsFile = "settings file";

// Local time is written as day.month.year hour:minute:second:milliseconds plus a space; tm_mon
// counts from 0 and tm_year from 1900.
std::string LogStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  return Format("%02d.%02d.%04d %02d:%02d:%02d:%03d ", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
}

}  // namespace

TgwServer::TgwServer() = default;

TgwServer::TgwServer(const TgwServerSettings& settings) : FSettings(settings) {}

TgwServer::~TgwServer() { Close(); }

void TgwServer::SetActive(bool value) {
  if (value)
    Open();
  else
    Close();
}

void TgwServer::SetSettings(const TgwServerSettings& value) {
  // Ports and addresses stay fixed while the sockets are open; other settings may change at any
  // time.
  if (FActive && (value.Port != FSettings.Port || value.TlsPort != FSettings.TlsPort ||
                  value.BindAddresses != FSettings.BindAddresses))
    throw EgwError("Cannot change the port of an active server");
  FSettings = value;
}

namespace {

// One listening socket on `address`; -1 with errno set when it cannot be.
int TryListen(const TBindAddress& address, int port) {
  const TBindAddress bound = WithPort(address, port);
  const int family = bound.Addr.ss_family;
  const int handle = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (handle < 0) return -1;
  // SO_REUSEADDR lets a restarted server bind a port whose old connections are still in TIME_WAIT.
  const int one = 1;
  ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // An IPv6 address is that address only; IPv4 ones are named on their own.
  if (family == AF_INET6) ::setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (::bind(handle, reinterpret_cast<const sockaddr*>(&bound.Addr), bound.Length) != 0 ||
      ::listen(handle, SOMAXCONN) != 0) {
    // errno is saved across close so the caller sees the bind or listen failure.
    const int error = errno;
    ::close(handle);
    errno = error;
    return -1;
  }
  return handle;
}

[[noreturn]] void ThrowListenError(const TBindAddress& address, int port, int error) {
  const char* reason = port < 0 || port > 65535 ? "invalid port" : std::strerror(error);
  // The address is named only when the sysop named one.
  if (address.Text == "0.0.0.0") throw EgwError(Format("Cannot listen on port %d: %s", port, reason));
  throw EgwError(Format("Cannot listen on %s port %d: %s", address.Text.c_str(), port, reason));
}

// Reads the port actually bound, which differs from the requested one when 0 lets the system
// choose.
int PortOf(int handle) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ::getsockname(handle, reinterpret_cast<sockaddr*>(&addr), &len);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

}  // namespace

void TgwServer::Open() {
  if (FActive) return;
  // Read at each start, so that a renewed certificate is taken up.
  std::shared_ptr<const TgwTlsContext> tls;
  // TLS is loaded before any socket opens, so if loading throws, no socket is left open.
  const bool tlsNamed = !FSettings.TlsCertificate.empty() || !FSettings.TlsPrivateKey.empty();
  if (tlsNamed || FSettings.TlsPort)
    tls = TgwTlsContext::Load(FSettings.TlsCertificate, FSettings.TlsPrivateKey);
  OpenListeners();
  FWakeHandle = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWakeHandle < 0) {
    CloseListeners();
    throw EgwError(std::string("Cannot create an event descriptor: ") + std::strerror(errno));
  }
  FTlsContext = std::move(tls);
  // FActive is set before the accept thread starts, since AcceptLoop runs only while it is true.
  FActive = true;
  for (const TListener& listener : FListeners) Listen(listener.Handle);
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

void TgwServer::OpenListeners() {
  const std::vector<TBindAddress> addresses = ParseBindAddresses(FSettings.BindAddresses);
  for (const int port : {FSettings.Port, FSettings.TlsPort.value_or(0)})
    if (port < 0 || port > 65535) ThrowListenError(addresses.front(), port, 0);
  // A port the system chose for the first address is asked for on the
  // others; when one of them has it in use already, the system chooses again.
  for (int attempt = 0;; ++attempt) {
    FListenPort = 0;
    FTlsListenPort = 0;
    // tryPort returns 0 on success and 1 when a port that the system chose for an earlier address
    // is taken here, which is worth a retry. Any other failure returns the negated errno. When the
    // wanted port is 0, the first listener records its port for the others.
    const auto tryPort = [&](const TBindAddress& address, int wanted, int& chosen, bool tls) {
      const int handle = TryListen(address, wanted == 0 ? chosen : wanted);
      if (handle < 0) return errno == EADDRINUSE && wanted == 0 && chosen != 0 ? 1 : -errno;
      FListeners.push_back({handle, PortOf(handle), tls});
      if (chosen == 0) chosen = FListeners.back().Port;
      return 0;
    };
    int failed = 0;
    const TBindAddress* where = nullptr;
    int wantedPort = 0;
    // For example, with port 0 and two addresses, the first address binds to a port the system
    // picks and the second asks for that same port; if it is busy there, everything closes and the
    // next attempt starts over.
    for (const TBindAddress& address : addresses) {
      failed = tryPort(address, FSettings.Port, FListenPort, false);
      where = &address;
      wantedPort = FSettings.Port;
      if (failed == 0 && FSettings.TlsPort) {
        failed = tryPort(address, *FSettings.TlsPort, FTlsListenPort, true);
        wantedPort = *FSettings.TlsPort;
      }
      if (failed != 0) break;
    }
    if (failed == 0) return;
    CloseListeners();
    // Attempts 0 to 20 give 21 tries before EADDRINUSE is reported for the last address and port
    // tried.
    if (failed < 0 || attempt == 20) ThrowListenError(*where, wantedPort, failed < 0 ? -failed : EADDRINUSE);
  }
}

void TgwServer::CloseListeners() {
  for (const TListener& listener : FListeners) ::close(listener.Handle);
  FListeners.clear();
}

void TgwServer::Close() {
  if (!FActive) return;
  // The acceptor is stopped and joined before the listening sockets close, so poll never waits on
  // a closed descriptor.
  FActive = false;
  WakeAcceptor();
  if (FAcceptThread.joinable()) FAcceptThread.join();
  CloseListeners();

  FinishBusySessions();
  // The list is copied under FListLock and the connections are closed without it, since
  // HandleClosed, their close callback, takes FListLock itself.
  std::vector<std::shared_ptr<TgwClientConnection>> connections;
  {
    std::lock_guard lock(FListLock);
    connections = FConnections;
  }
  for (auto& connection : connections) connection->Close();

  FPool.StopAll();
  {
    std::lock_guard lock(FBusyLock);
    FStopping = false;
  }
  ::close(FWakeHandle);
  FWakeHandle = -1;
  FTlsContext.reset();
}

bool TgwServer::WaitForBusySessions() {
  std::unique_lock lock(FBusyLock);
  // Returns true when the count reached 0 within CloseGraceMs; the predicate guards against
  // spurious wakeups.
  return FBusyDone.wait_for(lock, std::chrono::milliseconds(CloseGraceMs), [this] { return FBusy == 0; });
}

// Commands under way end with their answer; none starts any more.
void TgwServer::FinishBusySessions() {
  {
    std::lock_guard lock(FBusyLock);
    // FStopping is raised before the count is read, so no new command can join after the read.
    FStopping = true;
  }
  int busy = 0;
  {
    std::lock_guard lock(FBusyLock);
    busy = FBusy;
  }
  if (busy == 0) return;
  Log("Stopping: waiting for " + std::to_string(busy) + " command(s) under way\n");
  if (WaitForBusySessions()) return;
  // A client that keeps a command waiting for its input loses that input,
  // not the answers of what the others have sent.
  Log("Commands still running after " + std::to_string(CloseGraceMs) + " ms: reading stopped\n");
  {
    std::lock_guard lock(FListLock);
    for (auto& connection : FConnections) connection->StopReading();
  }
  WaitForBusySessions();
}

TgwServer::TBusyScope::TBusyScope(TgwServer* server) : FServer(server) {
  if (!FServer) return;
  std::lock_guard lock(FServer->FBusyLock);
  // While stopping, the scope holds nothing: FHeld tells the caller the command may not start, and
  // the nulled server keeps the destructor from decrementing.
  if (FServer->FStopping) {
    FHeld = false;
    FServer = nullptr;
    return;
  }
  ++FServer->FBusy;
}

TgwServer::TBusyScope::~TBusyScope() {
  if (!FServer) return;
  std::lock_guard lock(FServer->FBusyLock);
  if (--FServer->FBusy == 0) FServer->FBusyDone.notify_all();
}

void TgwServer::WakeAcceptor() {
  if (FWakeHandle < 0) return;
  const std::uint64_t one = 1;
  // Writing 1 raises the eventfd counter, which makes fds[0] readable for the accept thread's
  // poll.
  [[maybe_unused]] auto written = ::write(FWakeHandle, &one, sizeof one);
}

void TgwServer::AcceptLoop() {
  // A value of -1 makes poll wait without a timeout; after descriptor exhaustion, one wait is cut
  // to 100 ms.
  int backoffMs = -1;
  std::vector<pollfd> fds;
  // fds[0] is the wake descriptor and fds[i] is FListeners[i - 1], an order the loop below relies
  // on.
  fds.push_back({FWakeHandle, POLLIN, 0});
  for (const TListener& listener : FListeners) fds.push_back({listener.Handle, POLLIN, 0});
  while (FActive) {
    for (pollfd& fd : fds) fd.revents = 0;
    ::poll(fds.data(), fds.size(), backoffMs);
    backoffMs = -1;
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      // Reading resets the eventfd counter to 0; each wake also reaps finished pool threads.
      [[maybe_unused]] auto got = ::read(FWakeHandle, &count, sizeof count);
      FPool.ReapFinished();
    }
    for (std::size_t i = 1; i < fds.size() && FActive; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const int handle = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (handle < 0) {
        // Out of descriptors: the pending connection stays queued; try again
        // shortly rather than spinning on a listen socket that stays readable.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          Log(Format("TCP/IP: Accept failed: %s\n", std::strerror(errno)));
          backoffMs = 100;
        }
        // Any other accept error, such as EAGAIN once the connection is gone from the nonblocking
        // listener, skips it until the next poll.
        continue;
      }
      AcceptFrom(FListeners[i - 1], handle);
    }
  }
}

void TgwServer::AcceptFrom(const TListener& listener, int handle) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ::getpeername(handle, reinterpret_cast<sockaddr*>(&addr), &len);
  // An IPv6 peer passes 0 as its numeric address and only its text; an IPv4 peer also passes the
  // number in host byte order.
  if (addr.ss_family == AF_INET6) {
    char text[INET6_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
    AcceptOne(handle, 0, text, listener.Tls);
    return;
  }
  const std::uint32_t remote = ntohl(reinterpret_cast<sockaddr_in*>(&addr)->sin_addr.s_addr);
  AcceptOne(handle, remote, IPv4ToText(remote), listener.Tls);
}

void TgwServer::AcceptOne(int handle, std::uint32_t remoteAddr, std::string remoteAddress,
                          bool tls) {
  auto connection = std::make_shared<TgwClientConnection>(
      handle, remoteAddr, std::move(remoteAddress), tls,
      [this](TgwClientConnection& closed) { HandleClosed(closed); });
  {
    // The connection is listed before screening, so the same-address count includes it.
    std::lock_guard lock(FListLock);
    FConnections.push_back(connection);
  }
  try {
    Accept(*connection);
    // Only a connection still open after screening reaches the pool.
    if (connection->Connected()) FPool.Assign(connection, FSettings.ThreadCacheSize);
  } catch (const std::exception& e) {
    Log(Format("TCP/IP: Connection not served: %s. Socket handle=%d Remote host: [%s]\n",
               e.what(), handle, connection->RemoteAddress().c_str()));
    // Any throw from screening or assignment is logged, and then the connection is closed.
    connection->Close();
  }
}

void TgwServer::Accept(TgwClientConnection& connection) {
  const std::string& address = connection.RemoteAddress();
  Log(Format("TCP/IP: Accept port=%d socket handle=%d New connection created. Remote host: [%s]\n",
             connection.ImplicitTls() ? FTlsListenPort : FListenPort, connection.Handle(), address.c_str()));
  ++FTotalSessions;
  bool blocked = false;
  try {
    blocked = FindInTwitList(address);
    NoteFileProblem(kSettingsFile, "");
  } catch (const std::exception& e) {
    // Without a readable list nobody can be told apart: nobody is served,
    // but each client hears why.
    NoteFileProblem(kSettingsFile, e.what());
    // blocked stays false, so the twit check does not close the connection; it carries the refusal
    // text to its session unless the same-address limit closes it.
    connection.SetRefusal(UnavailableText(kSettingsFile));
  }
  if (blocked) {
    connection.Close();
    Log(Format("TCP/IP: Connection refused by twit condition. Socket handle=%d Remote host: [%s]\n",
               connection.Handle(), address.c_str()));
  } else if (FSettings.NumSameConnections != 0 && OverSameConnectionLimit(connection)) {
    connection.Close();
    Log(Format("TCP/IP: Connection refused - limit was exhausted. Socket handle=%d Remote host: [%s]\n",
               connection.Handle(), address.c_str()));
  }
  if (OnHostAccept) OnHostAccept(*this, connection);
}

bool TgwServer::OverSameConnectionLimit(const TgwClientConnection& connection) {
  std::lock_guard lock(FListLock);
  int count = 0;
  // Counts listed connections with the same remote text, this one included: with a limit of 2 and
  // two already open, the third makes count 3 and is refused.
  for (const auto& other : FConnections) {
    if (other->RemoteAddress() != connection.RemoteAddress()) continue;
    if (++count > FSettings.NumSameConnections) return true;
  }
  return false;
}

bool TgwServer::FindInTwitList(const std::string& address) {
  if (!FTwitIpCfg) return false;
  std::lock_guard lock(FServerLock);
  // Refresh runs under FServerLock on every accept; each mask is trimmed before matching.
  FTwitIpCfg->Refresh();
  for (const auto& mask : FTwitIpCfg->Twits())
    if (MatchesMask(address, std::string(Trim(mask)))) return true;
  return false;
}

void TgwServer::HandleClosed(TgwClientConnection& connection) {
  {
    std::lock_guard lock(FListLock);
    auto it = std::find_if(FConnections.begin(), FConnections.end(),
                           [&](const auto& c) { return c.get() == &connection; });
    // The connection is matched by object address; one that is no longer listed is passed over.
    if (it != FConnections.end()) FConnections.erase(it);
  }
  ClientDisconnect(connection);
}

void TgwServer::ClientDisconnect(TgwClientConnection& connection) {
  const std::string line = Format("TCP/IP: Connection dropped. Remote host: [%s]\n",
                                  connection.RemoteAddress().c_str());
  if (OnHostDisconnect) OnHostDisconnect(*this, connection);
  Log(line);
}

// Each new thread takes its timeouts, boxes path and log level from the settings current at its
// creation.
std::unique_ptr<TgwPooledThread> TgwServer::NewThread() {
  auto thread = GetThread();
  thread->FServer = this;
  thread->FTimeOut = FSettings.TimeOut;
  thread->FIdleTimeout = FSettings.IdleTimeout;
  thread->SetBoxesPath(FSettings.BoxesPath);
  thread->FLogLevel = FSettings.LogLevel;
  return thread;
}

void TgwServer::Listen(int handle) { Log("TCP/IP: Listen socket " + std::to_string(handle) + "\n"); }

void TgwServer::ThreadStart(TgwServerClientThread& thread) {
  Log("Server thread [ID=" + std::to_string(thread.ThreadId()) + "] starting\n");
}

void TgwServer::ThreadEnd(TgwServerClientThread& thread) {
  Log("Server thread [ID=" + std::to_string(thread.ThreadId()) + "] stoped\n");
}

void TgwServer::Log(std::string_view text) {
  // LogLevel 0 silences both the event and the file.
  if (FSettings.LogLevel == 0) return;
  std::string stamped = LogStamp();
  stamped.append(text);
  if (OnLogEvent) OnLogEvent(*this, stamped);
  if (FSettings.LogName.empty()) return;
  // The file is opened in append mode for each line under FServerLock, so lines from this server's
  // threads never interleave.
  std::lock_guard lock(FServerLock);
  std::FILE* file = std::fopen(FSettings.LogName.c_str(), "a");
  if (!file) return;
  std::fwrite(stamped.data(), 1, stamped.size(), file);
  std::fclose(file);
}

std::string TgwServer::UnavailableText(std::string_view file) {
  return "Service temporarily unavailable: " + std::string(file) + " cannot be read";
}

void TgwServer::NoteFileProblem(std::string_view file, std::string_view detail) {
  std::string line;
  {
    std::lock_guard lock(FServerLock);
    // Only changes are logged. The first failure logs "cannot be read", repeats of the same detail
    // stay silent, and the next success logs "can be read again". A file never noted starts as "",
    // so its first success logs nothing.
    auto known = FFileProblems.find(file);
    const std::string_view last = known == FFileProblems.end() ? std::string_view() : known->second;
    if (last == detail) return;
    if (detail.empty())
      line = "The " + std::string(file) + " can be read again\n";
    else
      line = "The " + std::string(file) + " cannot be read: " + std::string(detail) + "\n";
    FFileProblems[std::string(file)] = std::string(detail);
  }
  Log(line);
}

void TgwServer::UpdateServerInfo() {
  const TgwPoolCounts threads = FPool.Counts();
  std::lock_guard lock(FServerLock);
  std::lock_guard lists(FListLock);
  FInfo.ActiveConnections = static_cast<int>(FConnections.size());
  FInfo.IdleThreads = threads.Idle;
  // Threads that are neither idle nor finished count as active: 10 threads with 3 idle and 1
  // finished give 6.
  FInfo.ActiveThreads = threads.Threads - threads.Idle - threads.Finished;
  FInfo.CacheSize = FSettings.ThreadCacheSize;
}

TgwServerInfo TgwServer::GetServerInfo() const {
  std::lock_guard lock(FServerLock);
  return FInfo;
}

int TgwServer::ThreadCount() const { return FPool.Counts().Threads; }
