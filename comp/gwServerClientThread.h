// The session thread every protocol engine derives from. It runs the one
// read-dispatch loop shared by all engines over its line reader and writer,
// formats replies, streams multi-line blocks and writes the traffic log. The
// engine supplies its command table, its greeting and the replies for lines
// the loop refuses; pooling is the base class's business.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comp/Transliterates.h"
#include "comp/gwClientConnection.h"
#include "comp/gwCommandTable.h"
#include "comp/gwLineReader.h"
#include "comp/gwLineWriter.h"
#include "comp/gwPooledThread.h"
#include "comp/gwScriptArgsList.h"
#include "comp/gwTextWriter.h"
#include "comp/gwTransport.h"

class TgwServer;
class TgwScriptControl;

class TgwServerClientThread : public TgwPooledThread, private TgwTextSink {
public:
  TgwServerClientThread();
  ~TgwServerClientThread() override;

  bool Connected() const { return FTransport && FTransport->Connected(); }
  TgwClientConnection* Connection() const { return FConnection.get(); }
  TgwServer* Server() const { return FServer; }

  const std::string& LastIn() const { return FIo.LastIn; }
  const std::string& LastOut() const { return FIo.LastOut; }
  const std::string& GetBoxesPath() const { return FBoxesPath; }
  void SetBoxesPath(std::string_view path);
  int GetLogLevel() const { return FLogLevel; }
  int GetTimeOut() const { return FTimeOut; }
  THeadersTypeCode GetHeadersTypeCode() const { return FHeadersTypeCode; }
  void SetHeadersTypeCode(THeadersTypeCode value) { FHeadersTypeCode = value; }
  const std::string& ServiceName() const { return FServiceName; }
  int UTCOffset() const { return FIo.UTCOffset; }

  // Session message into the server log: "[id] " + text (text ends in "\n").
  void Log(std::string_view text);
  void LogEventHandler(std::string_view text) { Log(std::string(text) + "\n"); }

  // Header text in the session's header encoding (MIME words or plain).
  std::string RecodeLine(std::string_view text) const { return RecodeHeader(text, FHeadersTypeCode); }

  static std::string FormatAnswer(int code, std::string_view text);
  // The traffic copy of a line: cut at its first CR below level 4.
  static std::string TrafficText(std::string_view text, int logLevel);

protected:
  // The next line for a handler that reads its own (an AUTH LOGIN answer),
  // logged as the loop logs a command line.
  TgwReadLine ReadLn();
  // Multi-line text up to the "." line, at most maxSize bytes of it, its
  // memory taken from `reservation` when given.
  TgwReadMsgResult ReadMsg(std::size_t maxSize, TgwMemoryReservation* reservation = nullptr);
  // Output is buffered: SendAnswer and a block's Finish end a reply and send
  // it; Write and WriteLn go out before the next line is read.
  void Write(std::string_view text);
  void WriteLn(std::string_view text);
  void SendAnswer(int code, std::string_view text);
  // A whole reply line as the engine formatted it ("+OK ..." of POP3).
  void SendLine(std::string_view line);
  // Sends the status line, then returns the writer of the block after it.
  TgwTextWriter BeginText(int code, std::string_view text);
  TgwTextWriter BeginBlock(std::string_view statusLine);

  // One session: Prepare, the engine's greeting, the read-and-dispatch loop
  // until the session ends, UnPrepare.
  virtual void ClientExecute();
  virtual void Prepare();
  virtual void UnPrepare();
  // The first reply of a session, sent after Prepare.
  virtual void Greet() = 0;
  // One received line, line end included: traffic log, command look-up and
  // the checks the table's flags ask for, then the handler.
  void HandleRecivedCommand(const std::string& line);

  // The engine's command table, reached through gwCommandTable.h's
  // FindCommandIn and RunCommandIn.
  virtual std::optional<TgwCommandMatch> FindCommand(std::string_view line) const = 0;
  virtual void RunCommand(std::size_t index, const std::string& arg) = 0;
  // The engine's own words for what the loop refuses.
  virtual void ReplyUnknownCommand() = 0;
  virtual void ReplyLineTooLong() = 0;
  // The protocol's "service not available" reply with `reason`, after which
  // the session ends (a stopping server, a file the service needs missing).
  virtual void ReplyServiceUnavailable(std::string_view reason) = 0;
  // Answers with ReplyServiceUnavailable and ends the session.
  void RefuseSession(std::string_view reason);
  // From Prepare: a file the service cannot go without ("areas file") cannot
  // be read, for `detail`; the session is refused instead of greeted.
  void RefuseService(std::string_view file, std::string_view detail);
  // A file's state for the server log, logged when it changes; "" for a
  // file read well.
  void NoteFileProblem(std::string_view file, std::string_view detail);
  // Engines whose table has cmdNeedsLogin rows override both.
  virtual bool LoginSatisfied() const { return true; }
  virtual void ReplyLoginRequired();

  // The next line read is a secret in full (an AUTH LOGIN answer).
  void MaskNextIn() { FIo.MaskNextIn = true; }

  // The session runs over TLS (implicit or after STARTTLS).
  bool OnTls() const { return FIo.OnTls; }
  // The server has TLS set up and this cleartext session may upgrade.
  bool StartTlsOffered() const;
  // A login on this connection would cross the network in clear although
  // TLS is offered, and the settings do not allow that.
  bool CleartextLoginRefused() const;
  // Sends `readyLine`, drops whatever the client sent before the handshake
  // and runs it; false, without sending anything, when TLS is not offered
  // here. A failed handshake ends the session.
  bool StartTls(std::string_view readyLine);

  void CloseConnection();

  // With scripting on: the named instruction of the server's script lines
  // run with this session's variables, `defaultResult` when there is none.
  TScriptValue RunInstruction(std::string_view name, TScriptValue defaultResult);
  // The IsUserValid answer for a login: its text when the script returned a
  // non-empty string, "" (the users file decides) otherwise or without
  // scripting.
  std::string UserScriptAnswer(const std::string& name, const std::string& password);

  std::string FServiceName;

private:
  friend class TgwServer;

  void CommandLoop();
  // Sets up this session's script variables and asks IsIpValid.
  bool AdmittedByScript();
  // Logs an error that escaped the session and ends it.
  void EndOnError(const std::exception& e);

  // Per connection, reset as a whole in Prepare.
  struct TIoState {
    std::string LastIn;
    std::string LastOut;
    bool MaskNextIn = false;
    int UTCOffset = 0;
    // Traffic lines of buffered output, logged once it has been sent.
    std::vector<std::string> OutTraffic;
    // A block at level 4 logs its text in full into the last OutTraffic line.
    bool BlockLogged = false;
    // A failed send of a line reply retires the thread, as a failed
    // WriteLn always has; a failed block only ends the session.
    bool LineQueued = false;
    // A command ended the session; the pool closes the connection once the
    // thread waits for the next one.
    bool Ended = false;
    bool OnTls = false;
    // Set while preparing: the session is answered with this and ends.
    std::string Refusal;
  };

  // Puts the session on TLS: handshake within the time-out, then the reader
  // and writer use it. False (and the connection closed) on failure.
  bool SwitchToTls();

  void Serve(const std::shared_ptr<TgwClientConnection>& connection) override;
  void ThreadStarted() override;
  void ThreadEnding() override;
  void TextWrite(std::string_view stuffed) override;
  void TextFinish() override;

  // Sends pending output, then waits for the next line; logs why a read
  // ended early.
  TgwReadLine NextLine();
  void FlushOutput();
  void QueueTraffic(std::string_view text);
  void LogIn(const std::string& line, const std::optional<TgwCommandMatch>& command);
  std::string MaskedIn(const std::string& line, const std::optional<TgwCommandMatch>& command);
  void LogTraffic(std::string_view direction, std::string_view text);
  int IdleLimitMs() const { return FIdleTimeout > 0 ? FIdleTimeout : -1; }
  int WriteLimitMs() const;

  TgwServer* FServer = nullptr;
  std::string FBoxesPath;
  int FLogLevel = 0;
  int FTimeOut = 30000;
  int FIdleTimeout = 0;
  THeadersTypeCode FHeadersTypeCode = htcPlain;

  std::shared_ptr<TgwClientConnection> FConnection;
  std::unique_ptr<TgwTransport> FTransport;
  TgwLineReader FReader;
  TgwLineWriter FWriter;
  TIoState FIo;
  // Created by the first session with scripting on, kept for the next ones.
  std::unique_ptr<TgwScriptControl> FScript;
  std::unique_ptr<TgwScriptArgsList> FScriptArgs;
};
