// The listening TCP server every protocol server derives from: an accepting
// thread, a pool of session threads, the list of current connections, the
// blocked-address and per-address checks, the session counter and the
// time-stamped server log. Descendants only supply the session thread class.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "comp/gwClientConnection.h"
#include "comp/gwServerSettings.h"
#include "comp/gwThreadPool.h"

class TTwitIpCfg;
class TgwTlsContext;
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
  // `settings`: the descendant's own values before any are loaded.
  explicit TgwServer(const TgwServerSettings& settings);
  // Descendants call Close() in their own destructor, so that no session
  // thread runs their code while they are being torn down.
  virtual ~TgwServer();
  TgwServer(const TgwServer&) = delete;
  TgwServer& operator=(const TgwServer&) = delete;

  // Binds Port (and TlsPort when set) on each bind address, or on every
  // local interface, loads the TLS files when set, and starts accepting;
  // throws EgwError with the reason when a port cannot be bound or a TLS
  // file cannot be used. Port 0 lets the system choose one.
  void Open();
  // Stops accepting, closes every connection and ends every session thread.
  void Close();
  bool GetActive() const { return FActive; }
  void SetActive(bool value);

  // Changing the port of an active server throws EgwError.
  const TgwServerSettings& Settings() const { return FSettings; }
  void SetSettings(const TgwServerSettings& value);
  // The port actually listened on (the chosen one when Port is 0).
  int GetListenPort() const { return FListenPort; }
  // The implicit-TLS port actually listened on; 0 when there is none.
  int GetTlsListenPort() const { return FTlsListenPort; }
  // The server's TLS set-up while it is open; null when TLS is not offered.
  const std::shared_ptr<const TgwTlsContext>& TlsContext() const { return FTlsContext; }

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
  // Logs the state of a file the sessions read ("users file"): `detail` when
  // it cannot be read, "" when it is read well again; only changes are logged.
  void NoteFileProblem(std::string_view file, std::string_view detail);
  // What a client is told when a file the service needs cannot be read.
  static std::string UnavailableText(std::string_view file);
  void UpdateServerInfo();
  TgwServerInfo GetServerInfo() const;
  std::int64_t GetTotalSessions() const { return FTotalSessions; }

  // Threads and descriptors of the server, for status displays and tests.
  int ThreadCount() const;

  // A session executing a command holds one of these, so that its client
  // hears how the command ended. Close lets no new holder in, waits for the
  // holders at most CloseGraceMs, then stops reading from every client so
  // that a command still waiting for input ends, and waits as long again
  // for the answers before it closes the connections.
  class TBusyScope {
  public:
    explicit TBusyScope(TgwServer* server);
    ~TBusyScope();
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;
    // False once the server is closing: the command must not start.
    bool Held() const { return FHeld; }

  private:
    TgwServer* FServer;
    bool FHeld = true;
  };
  static constexpr int CloseGraceMs = 5000;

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

  struct TListener {
    int Handle = -1;
    int Port = 0;
    bool Tls = false;
  };

  void OpenListeners();
  void CloseListeners();
  void AcceptLoop();
  void AcceptFrom(const TListener& listener, int handle);
  void AcceptOne(int handle, std::uint32_t remoteAddr, std::string remoteAddress, bool tls);
  bool OverSameConnectionLimit(const TgwClientConnection& connection);
  // A new session thread with the server's settings, not yet started.
  std::unique_ptr<TgwPooledThread> NewThread();
  void WakeAcceptor();
  void HandleClosed(TgwClientConnection& connection);
  // True when no session is busy any more.
  bool WaitForBusySessions();
  void FinishBusySessions();

  std::atomic<bool> FActive{false};
  TgwServerSettings FSettings;
  int FListenPort = 0;
  int FTlsListenPort = 0;
  std::shared_ptr<const TgwTlsContext> FTlsContext;
  TTwitIpCfg* FTwitIpCfg = nullptr;
  TScriptCfg* FScriptCfg = nullptr;

  // The server lock: the log file, the blocked-address refresh and matching,
  // the counter snapshot. Held for nothing else.
  mutable std::mutex FServerLock;
  TgwServerInfo FInfo;
  std::map<std::string, std::string, std::less<>> FFileProblems;
  std::atomic<std::int64_t> FTotalSessions{0};

  std::vector<TListener> FListeners;
  int FWakeHandle = -1;  // eventfd that wakes the accepting thread
  std::thread FAcceptThread;

  // The connection list has its own lock, as the platform's socket layer
  // kept its own.
  mutable std::mutex FListLock;
  std::vector<std::shared_ptr<TgwClientConnection>> FConnections;
  std::mutex FBusyLock;
  std::condition_variable FBusyDone;
  int FBusy = 0;
  bool FStopping = false;

  TgwThreadPool FPool{[this] { return NewThread(); }, [this] { WakeAcceptor(); }};
};
