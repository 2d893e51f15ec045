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
#include "comp/gwServerClientThread.h"
#include "config/TwitIpCfg.h"

namespace {

std::string Format(const char* fmt, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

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
  if (FActive && value.Port != FSettings.Port)
    throw EgwError("Cannot change the port of an active server");
  FSettings = value;
}

void TgwServer::Open() {
  if (FActive) return;
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (handle < 0) throw EgwError(std::string("Cannot create a socket: ") + std::strerror(errno));
  const int one = 1;
  ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  const int port = FSettings.Port;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (port < 0 || port > 65535 ||
      ::bind(handle, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(handle, SOMAXCONN) != 0) {
    const std::string reason = port < 0 || port > 65535 ? "invalid port" : std::strerror(errno);
    ::close(handle);
    throw EgwError(Format("Cannot listen on port %d: %s", port, reason.c_str()));
  }
  socklen_t len = sizeof addr;
  ::getsockname(handle, reinterpret_cast<sockaddr*>(&addr), &len);
  FListenPort = ntohs(addr.sin_port);
  FWakeHandle = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWakeHandle < 0) {
    ::close(handle);
    throw EgwError(std::string("Cannot create an event descriptor: ") + std::strerror(errno));
  }
  FListenHandle = handle;
  FActive = true;
  Listen(handle);
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

void TgwServer::Close() {
  if (!FActive) return;
  FActive = false;
  WakeAcceptor();
  if (FAcceptThread.joinable()) FAcceptThread.join();
  ::close(FListenHandle);
  FListenHandle = -1;

  WaitForBusySessions();
  std::vector<std::shared_ptr<TgwClientConnection>> connections;
  {
    std::lock_guard lock(FListLock);
    connections = FConnections;
  }
  for (auto& connection : connections) connection->Close();

  FPool.StopAll();
  ::close(FWakeHandle);
  FWakeHandle = -1;
}

void TgwServer::WaitForBusySessions() {
  std::unique_lock lock(FBusyLock);
  FBusyDone.wait_for(lock, std::chrono::milliseconds(CloseGraceMs), [this] { return FBusy == 0; });
}

TgwServer::TBusyScope::TBusyScope(TgwServer* server) : FServer(server) {
  if (!FServer) return;
  std::lock_guard lock(FServer->FBusyLock);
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
  [[maybe_unused]] auto written = ::write(FWakeHandle, &one, sizeof one);
}

void TgwServer::AcceptLoop() {
  int backoffMs = -1;
  while (FActive) {
    pollfd fds[2] = {{FListenHandle, POLLIN, 0}, {FWakeHandle, POLLIN, 0}};
    ::poll(fds, 2, backoffMs);
    backoffMs = -1;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto got = ::read(FWakeHandle, &count, sizeof count);
      FPool.ReapFinished();
    }
    if (!FActive) break;
    if (!(fds[0].revents & POLLIN)) continue;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    const int handle = ::accept4(FListenHandle, reinterpret_cast<sockaddr*>(&addr), &len,
                                 SOCK_CLOEXEC);
    if (handle < 0) {
      // Out of descriptors: the pending connection stays queued; try again
      // shortly rather than spinning on a listen socket that stays readable.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        Log(Format("TCP/IP: Accept failed: %s\n", std::strerror(errno)));
        backoffMs = 100;
      }
      continue;
    }
    AcceptOne(handle, ntohl(addr.sin_addr.s_addr));
  }
}

void TgwServer::AcceptOne(int handle, std::uint32_t remoteAddr) {
  auto connection = std::make_shared<TgwClientConnection>(
      handle, remoteAddr, [this](TgwClientConnection& closed) { HandleClosed(closed); });
  {
    std::lock_guard lock(FListLock);
    FConnections.push_back(connection);
  }
  try {
    Accept(*connection);
    if (connection->Connected()) FPool.Assign(connection, FSettings.ThreadCacheSize);
  } catch (const std::exception& e) {
    Log(Format("TCP/IP: Connection not served: %s. Socket handle=%d Remote host: [%s]\n",
               e.what(), handle, connection->RemoteAddress().c_str()));
    connection->Close();
  }
}

void TgwServer::Accept(TgwClientConnection& connection) {
  const std::string& address = connection.RemoteAddress();
  Log(Format("TCP/IP: Accept port=%d socket handle=%d New connection created. Remote host: [%s]\n",
             FListenPort, connection.Handle(), address.c_str()));
  ++FTotalSessions;
  bool blocked = false;
  try {
    blocked = FindInTwitList(address);
  } catch (const std::exception& e) {
    // Without a readable list nobody can be told apart: refuse, keep accepting.
    Log(Format("TCP/IP: Blocked-address check failed: %s\n", e.what()));
    blocked = true;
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
  for (const auto& other : FConnections) {
    if (other->RemoteAddr() != connection.RemoteAddr()) continue;
    if (++count > FSettings.NumSameConnections) return true;
  }
  return false;
}

bool TgwServer::FindInTwitList(const std::string& address) {
  if (!FTwitIpCfg) return false;
  std::lock_guard lock(FServerLock);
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
  if (FSettings.LogLevel == 0) return;
  std::string stamped = LogStamp();
  stamped.append(text);
  if (OnLogEvent) OnLogEvent(*this, stamped);
  if (FSettings.LogName.empty()) return;
  std::lock_guard lock(FServerLock);
  std::FILE* file = std::fopen(FSettings.LogName.c_str(), "a");
  if (!file) return;
  std::fwrite(stamped.data(), 1, stamped.size(), file);
  std::fclose(file);
}

void TgwServer::UpdateServerInfo() {
  const TgwPoolCounts threads = FPool.Counts();
  std::lock_guard lock(FServerLock);
  std::lock_guard lists(FListLock);
  FInfo.ActiveConnections = static_cast<int>(FConnections.size());
  FInfo.IdleThreads = threads.Idle;
  FInfo.ActiveThreads = threads.Threads - threads.Idle - threads.Finished;
  FInfo.CacheSize = FSettings.ThreadCacheSize;
}

TgwServerInfo TgwServer::GetServerInfo() const {
  std::lock_guard lock(FServerLock);
  return FInfo;
}

int TgwServer::ThreadCount() const { return FPool.Counts().Threads; }
