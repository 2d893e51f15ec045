// The listening TCP server every protocol server derives from: an accepting
// thread, a pool of session threads, the list of current connections, the
// blocked-address and per-address checks, the session counter and the
// time-stamped server log. Descendants only supply the session thread class.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "comp/Transliterates.h"
#include "comp/gwClientConnection.h"
#include "comp/gwThreadPool.h"

class TTwitIpCfg;
class TScriptCfg;
class TgwServerClientThread;

struct TgwServerInfo {
  int ActiveConnections = 0;
  int ActiveThreads = 0;
  int IdleThreads = 0;
  int CacheSize = 0;
};

class TgwServer {
public:
  using THostEvent = std::function<void(TgwServer&, TgwClientConnection&)>;
  using TLogEvent = std::function<void(TgwServer&, const std::string&)>;

  TgwServer();
  // Descendants call Close() in their own destructor, so that no session
  // thread runs their code while they are being torn down.
  virtual ~TgwServer();
  TgwServer(const TgwServer&) = delete;
  TgwServer& operator=(const TgwServer&) = delete;

  // Binds Port on every local interface and starts accepting; throws EgwError
  // when the port cannot be bound. Port 0 lets the system choose one.
  void Open();
  // Stops accepting, closes every connection and ends every session thread.
  void Close();
  bool GetActive() const { return FActive; }
  void SetActive(bool value);

  int GetPort() const { return FPort; }
  void SetPort(int value);
  // The port actually listened on (the chosen one when Port is 0).
  int GetListenPort() const { return FListenPort; }

  int GetThreadCacheSize() const { return FThreadCacheSize; }
  void SetThreadCacheSize(int value) { FThreadCacheSize = value; }
  int GetTimeOut() const { return FTimeOut; }
  void SetTimeOut(int value) { FTimeOut = value; }
  // Milliseconds a client may stay silent before it is disconnected; 0 = never.
  int GetIdleTimeout() const { return FIdleTimeout; }
  void SetIdleTimeout(int value) { FIdleTimeout = value; }
  int GetLogLevel() const { return FLogLevel; }
  void SetLogLevel(int value) { FLogLevel = value; }
  const std::string& GetLogName() const { return FLogName; }
  void SetLogName(const std::string& value) { FLogName = value; }
  int GetNumSameConnections() const { return FNumSameConnections; }
  void SetNumSameConnections(int value) { FNumSameConnections = value; }
  bool GetScriptingEnable() const { return FScriptingEnable; }
  void SetScriptingEnable(bool value) { FScriptingEnable = value; }
  int GetWshTimeout() const { return FWshTimeout; }
  void SetWshTimeout(int value) { FWshTimeout = value; }
  THeadersTypeCode GetHeadersTypeCode() const { return FHeadersTypeCode; }
  void SetHeadersTypeCode(THeadersTypeCode value) { FHeadersTypeCode = value; }
  bool GetAuthRequired() const { return FAuthRequired; }
  void SetAuthRequired(bool value) { FAuthRequired = value; }
  const std::string& GetBoxesPath() const { return FBoxesPath; }
  void SetBoxesPath(const std::string& value) { FBoxesPath = value; }
  TTwitIpCfg* GetTwitIpCfg() const { return FTwitIpCfg; }
  void SetTwitIpCfg(TTwitIpCfg* value) { FTwitIpCfg = value; }
  TScriptCfg* GetScriptCfg() const { return FScriptCfg; }
  void SetScriptCfg(TScriptCfg* value) { FScriptCfg = value; }

  THostEvent OnHostAccept;
  THostEvent OnHostDisconnect;
  TLogEvent OnLogEvent;

  // Stamps Text with the local time and hands it to OnLogEvent and the log
  // file. Callable from any thread.
  void Log(std::string_view text);
  // Whether the dotted IPv4 address matches a TWITIPADDR mask; refreshes the
  // blocked-address list first. Throws when the list cannot be read.
  bool FindInTwitList(const std::string& address);
  void UpdateServerInfo();
  TgwServerInfo GetServerInfo() const;
  std::int64_t GetTotalSessions() const { return FTotalSessions; }

  // Threads and descriptors of the server, for status displays and tests.
  int ThreadCount() const;

protected:
  // The accepted connection is already in the current list; runs before a
  // thread is assigned.
  virtual void Accept(TgwClientConnection& connection);
  virtual void ClientDisconnect(TgwClientConnection& connection);
  // Descendants create their (not yet started) session thread here.
  virtual std::unique_ptr<TgwServerClientThread> GetThread() = 0;
  virtual void Listen(int handle);
  virtual void ThreadStart(TgwServerClientThread& thread);
  virtual void ThreadEnd(TgwServerClientThread& thread);

private:
  friend class TgwServerClientThread;

  void AcceptLoop();
  void AcceptOne(int handle, std::uint32_t remoteAddr);
  bool OverSameConnectionLimit(const TgwClientConnection& connection);
  // A new session thread with the server's settings, not yet started.
  std::unique_ptr<TgwPooledThread> NewThread();
  void WakeAcceptor();
  void HandleClosed(TgwClientConnection& connection);

  std::atomic<bool> FActive{false};
  int FPort = 0;
  int FListenPort = 0;
  int FThreadCacheSize = 7;
  int FTimeOut = 30000;
  int FIdleTimeout = 0;
  int FLogLevel = 0;
  std::string FLogName;
  int FNumSameConnections = 0;
  bool FScriptingEnable = false;
  int FWshTimeout = 20;
  THeadersTypeCode FHeadersTypeCode = htcQuotedPrintable;
  bool FAuthRequired = false;
  std::string FBoxesPath;
  TTwitIpCfg* FTwitIpCfg = nullptr;
  TScriptCfg* FScriptCfg = nullptr;

  // The server lock: the log file, the blocked-address refresh and matching,
  // the counter snapshot. Held for nothing else.
  mutable std::mutex FServerLock;
  TgwServerInfo FInfo;
  std::atomic<std::int64_t> FTotalSessions{0};

  int FListenHandle = -1;
  int FWakeHandle = -1;  // eventfd that wakes the accepting thread
  std::thread FAcceptThread;

  // The connection list has its own lock, as the platform's socket layer
  // kept its own.
  mutable std::mutex FListLock;
  std::vector<std::shared_ptr<TgwClientConnection>> FConnections;
  TgwThreadPool FPool{[this] { return NewThread(); }, [this] { WakeAcceptor(); }};
};
