// The session thread every protocol engine derives from. One thread serves one
// connection at a time and is pooled for later ones; it owns the buffered line
// reader, the writer, the bounded message reader, the reply formatter and the
// traffic log. Engines supply HandleRecivedCommand and their ClientExecute.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comp/gwClientConnection.h"
#include "comp/gwServer.h"

// A protocol line (command) may not be longer than this, line end included.
inline constexpr std::size_t MaxCommandLine = 64 * 1024;

struct TgwReadMsgResult {
  // Everything up to and including the terminating "." line.
  std::string Text;
  // The terminator was seen; false when the connection closed or timed out.
  bool Complete = false;
  // More than the limit arrived; the text was read to the terminator and
  // dropped, and Text holds nothing.
  bool TooLarge = false;
};

struct TgwRfcMessage {
  std::vector<std::string> Headers;  // unfolded header lines
  std::string Body;
};

class TgwServerClientThread {
public:
  TgwServerClientThread();
  virtual ~TgwServerClientThread();
  TgwServerClientThread(const TgwServerClientThread&) = delete;
  TgwServerClientThread& operator=(const TgwServerClientThread&) = delete;

  // The system-wide thread identifier written into log lines.
  long ThreadId() const { return FThreadId; }
  bool Terminated() const { return FTerminated; }
  void Terminate();
  bool Connected() const { return FConnection && FConnection->Connected(); }
  TgwClientConnection* Connection() const { return FConnection.get(); }
  TgwServer* Server() const { return FServer; }

  const std::string& LastIn() const { return FLastIn; }
  const std::string& LastOut() const { return FLastOut; }
  const std::string& GetBoxesPath() const { return FBoxesPath; }
  void SetBoxesPath(std::string_view path);
  int GetLogLevel() const { return FLogLevel; }
  int GetTimeOut() const { return FTimeOut; }
  THeadersTypeCode GetHeadersTypeCode() const { return FHeadersTypeCode; }
  void SetHeadersTypeCode(THeadersTypeCode value) { FHeadersTypeCode = value; }
  const std::string& ServiceName() const { return FServiceName; }
  int UTCOffset() const { return FUTCOffset; }

  // Session message into the server log: "[id] " + text (text ends in "\n").
  void Log(std::string_view text);
  void LogEventHandler(std::string_view text) { Log(std::string(text) + "\n"); }

  // Header text in the session's header encoding (MIME words or plain).
  std::string RecodeLine(std::string_view text) const { return RecodeHeader(text, FHeadersTypeCode); }

  static std::string FormatAnswer(int code, std::string_view text);
  static bool IsCommand(std::string_view command, std::string_view line);
  static std::optional<std::string> CommandRest(std::string_view command, std::string_view line);
  static bool IsCommand(std::string_view command, std::string_view line, std::string& rest);
  static TgwRfcMessage SplitRfcMessage(std::string_view message);
  static std::string GenMsgName();
  static int GetUTC();
  // The traffic copy of a line: cut at its first CR below level 4.
  static std::string TrafficText(std::string_view text, int logLevel);

protected:
  // Next line with its line end (CR LF or bare LF). "" or a partial line when
  // the connection closed. A line over MaxCommandLine is read to its LF and
  // dropped; LineTooLong() then tells so and the result is "".
  std::string ReadLn();
  bool LineTooLong() const { return FLineTooLong; }
  // Multi-line text up to the "." line, at most maxSize bytes of it.
  TgwReadMsgResult ReadMsg(std::size_t maxSize);
  void Write(std::string_view text);
  void WriteLn(std::string_view text);
  void SendAnswer(int code, std::string_view text);

  // The read-and-dispatch loop; engines call it between Prepare and UnPrepare.
  virtual void ClientExecute();
  virtual void Prepare();
  virtual void UnPrepare();
  virtual void HandleRecivedCommand(const std::string& line);
  // Reply to a command line that went over the cap; engines word it their way.
  virtual void HandleLineTooLong();

  // Inbound traffic lines beginning with one of these words have the rest
  // written as "*****" (AUTHINFO PASS, PASS).
  void SetSecretCommands(std::vector<std::string> words) { FSecretCommands = std::move(words); }
  // The next line read is a secret in full (an AUTH LOGIN answer).
  void MaskNextIn() { FMaskNextIn = true; }

  void CloseConnection();

  std::string FServiceName;
  std::mutex ThreadLock;  // for descendants' use

private:
  friend class TgwServer;

  enum class TWait { Ready, Closed, TimedOut };
  static void* ThreadMain(void* self);
  void Run();
  void RunSession();
  void Start(std::size_t stackSize);
  void Join();
  // Hands a connection to a waiting thread; false when it is ending.
  bool Assign(std::shared_ptr<TgwClientConnection> connection);

  TWait WaitReadable(int timeoutMs);
  // Reads what is available into the buffer; false when the connection ends.
  bool FillBuffer(int timeoutMs);
  std::optional<std::string> TakeBufferedLine();
  void DropToLineEnd();
  void LogIn();
  void LogOut();
  void LogTraffic(std::string_view direction, std::string_view text);
  std::string MaskedIn(const std::string& line);
  void SendAll(std::string_view bytes, bool terminateOnError);
  int WriteLimitMs() const;

  TgwServer* FServer = nullptr;
  std::string FLastIn;
  std::string FLastOut;
  std::string FBoxesPath;
  int FLogLevel = 0;
  int FTimeOut = 30000;
  int FIdleTimeout = 0;
  THeadersTypeCode FHeadersTypeCode = htcPlain;
  int FUTCOffset = 0;

  // Bytes received and not yet consumed, kept across reads.
  std::string FReadBuffer;
  std::size_t FReadPos = 0;
  bool FLineTooLong = false;
  bool FMaskNextIn = false;
  std::vector<std::string> FSecretCommands;

  std::shared_ptr<TgwClientConnection> FConnection;
  bool FKeepInCache = false;
  std::atomic<bool> FTerminated{false};
  long FThreadId = 0;
  pthread_t FHandle{};
  bool FStarted = false;

  std::mutex FAssignLock;
  std::condition_variable FAssigned;
  std::shared_ptr<TgwClientConnection> FPending;
};
