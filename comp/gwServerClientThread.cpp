/*
 * Runs one client session on a pooled thread. Serve wraps the connection in a socket transport,
 * upgrades it to TLS first when the connection asks for implicit TLS, then runs ClientExecute:
 * Prepare, the greeting or a refusal, the read-and-dispatch loop, UnPrepare. Replies are buffered
 * in FWriter and flushed before each read and after each command. Their traffic lines wait in
 * FIo.OutTraffic and are logged only after a send that succeeded. An exception that escapes a
 * session is logged through EndOnError, which ends the session without sending a reply.
 */
#include "comp/gwServerClientThread.h"

#include <cxxabi.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "base/Trim.h"
#include "comp/BoxesPath.h"
#include "comp/ScriptCfg.h"
#include "comp/UtcOffset.h"
#include "comp/gwScriptControl.h"
#include "comp/gwServer.h"
#include "comp/gwSocketTransport.h"
#include "comp/gwTlsTransport.h"

namespace {

// Uses the demangled class name when __cxa_demangle succeeds (status 0) and falls back to the raw
// typeid name otherwise; free on a null result does nothing.
std::string TypeName(const std::exception& e) {
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  std::string result = status == 0 && name ? name : typeid(e).name();
  std::free(name);
  return result;
}

// The description written when an error escapes a session: class, module and
// message, at most 1023 characters.
std::string ExceptionDescription(const std::exception& e) {
  // program_invocation_short_name is the glibc name of the running program without its directory.
  std::string text = "Exception " + TypeName(e) + " in module " +
                     program_invocation_short_name + ". " + e.what();
  // A 1500-character description is cut to its first 1023 characters.
  if (text.size() > 1023) text.resize(1023);
  return text;
}

constexpr std::string_view kShuttingDown = "Server shutting down";

// Masked log lines keep the original line's own ending: CRLF, LF, or nothing when the line has
// none.
std::string_view LineEnd(std::string_view line) {
  if (line.ends_with("\r\n")) return "\r\n";
  if (line.ends_with("\n")) return "\n";
  return "";
}

}  // namespace

TgwServerClientThread::TgwServerClientThread() = default;

TgwServerClientThread::~TgwServerClientThread() = default;

// The reader and writer are detached and the transport and connection released after every
// session, so an idle pooled thread holds no socket. OnTls is cleared here as well, for paths
// where UnPrepare did not run.
void TgwServerClientThread::Serve(const std::shared_ptr<TgwClientConnection>& connection) {
  FConnection = connection;
  FTransport = std::make_unique<TgwSocketTransport>(connection);
  FReader.SetTransport(FTransport.get());
  FWriter.SetTransport(FTransport.get());
  try {
    // Implicit TLS: nothing is said before the handshake.
    if (!connection->ImplicitTls() || SwitchToTls()) ClientExecute();
  } catch (const std::exception& e) {
    // Catches errors from the handshake and from ClientExecute outside the loop; the clean-up
    // lines below still run.
    EndOnError(e);
  }
  FReader.SetTransport(nullptr);
  FWriter.SetTransport(nullptr);
  FTransport.reset();
  FConnection.reset();
  FIo.OnTls = false;
}

bool TgwServerClientThread::StartTlsOffered() const {
  return FServer && FServer->TlsContext() && !FIo.OnTls;
}

bool TgwServerClientThread::CleartextLoginRefused() const {
  return StartTlsOffered() && !FServer->Settings().AllowCleartextAuth;
}

// True means the request was taken up, even when the handshake then failed; in that case Ended
// stops the loop.
bool TgwServerClientThread::StartTls(std::string_view readyLine) {
  if (!StartTlsOffered()) return false;
  SendLine(readyLine);
  // Lines sent with the request, before the handshake, were sent in clear
  // and may have been put there by anyone on the way: they never count.
  FReader.DropBuffered();
  // Clear-text lines buffered before this point were already dropped, so a failed handshake leaves
  // nothing to dispatch.
  if (!SwitchToTls()) FIo.Ended = true;
  return true;
}

// The reader and writer move to the TLS transport only after a successful handshake, which is
// bounded by WriteLimitMs.
bool TgwServerClientThread::SwitchToTls() {
  auto tls = std::make_unique<TgwTlsTransport>(FConnection, FServer->TlsContext());
  if (!tls->Handshake(WriteLimitMs())) {
    Log("TLS handshake failed: " + tls->Error() + "\n");
    return false;
  }
  if (FLogLevel >= 2) Log("TLS established: " + tls->Description() + "\n");
  FTransport = std::move(tls);
  FReader.SetTransport(FTransport.get());
  FWriter.SetTransport(FTransport.get());
  FIo.OnTls = true;
  return true;
}

void TgwServerClientThread::ThreadStarted() { FServer->ThreadStart(*this); }

void TgwServerClientThread::ThreadEnding() { FServer->ThreadEnd(*this); }

// Connected is checked again after Prepare, because Prepare closes the connection when the script
// refuses the address. A refusal recorded by Prepare is answered instead of the greeting.
void TgwServerClientThread::ClientExecute() {
  if (!Connected()) return;
  Prepare();
  if (Connected() && !FIo.Refusal.empty()) {
    RefuseSession(FIo.Refusal);
  } else if (Connected()) {
    Greet();
    CommandLoop();
  }
  UnPrepare();
}

void TgwServerClientThread::CommandLoop() {
  try {
    // Ends on Terminate, a lost connection, or a command or refusal that set Ended.
    while (!Terminated() && Connected() && !FIo.Ended) {
      const TgwReadLine read = NextLine();
      // An over-long line is answered but never dispatched.
      if (read.Status == lsTooLong)
        ReplyLineTooLong();
      else
        HandleRecivedCommand(read.Line);
    }
  } catch (const std::exception& e) {
    // Caught here as well, so that the engine's UnPrepare still runs.
    EndOnError(e);
  }
}

// The session ends without a reply: nothing half-written goes out.
void TgwServerClientThread::EndOnError(const std::exception& e) {
  // Pending output is discarded first so that no half-built reply reaches the client. Terminate
  // retires the thread.
  FWriter.Discard();
  Log(ExceptionDescription(e) + "\n");
  Terminate();
}

// Flushing before the read makes sure the client has the last reply before the server waits. With
// no idle time-out the limit is -1.
TgwReadLine TgwServerClientThread::NextLine() {
  FlushOutput();
  const TgwReadLine read = FReader.ReadLine(IdleLimitMs());
  if (read.Status == lsTimedOut) Log("Idle time-out, connection closed\n");
  if (read.Status == lsTooLong)
    Log("Command line over " + std::to_string(MaxCommandLine) + " bytes dropped\n");
  return read;
}

// Logged with no command match, so only MaskNextIn can hide the line.
TgwReadLine TgwServerClientThread::ReadLn() {
  const TgwReadLine read = NextLine();
  FIo.LastIn = read.Line;
  if (FLogLevel >= 2) LogIn(read.Line, std::nullopt);
  return read;
}

// COMMAND is set for the scripts before the look-up. The trimmed text is used for the look-up,
// while the raw line is what gets logged and stored in LastIn.
void TgwServerClientThread::HandleRecivedCommand(const std::string& line) {
  if (FScriptArgs) FScriptArgs->Set("COMMAND", line);
  FIo.LastIn = line;
  const std::string_view trimmed = Trim(line);
  const std::optional<TgwCommandMatch> command =
      trimmed.empty() ? std::nullopt : FindCommand(trimmed);
  if (FLogLevel >= 2) LogIn(line, command);
  // The line is logged even when the session ends before it is answered.
  if (Terminated() || !Connected()) return;
  // A blank or NUL-only line is a line too, and gets its answer.
  if (!command) {
    ReplyUnknownCommand();
    return;
  }
  // The login check comes before the busy scope, so this refusal does not hold up a stopping
  // server.
  if ((command->Flags & cmdNeedsLogin) && !LoginSatisfied()) {
    ReplyLoginRequired();
    return;
  }
  // A stopping server waits for the command and its answer.
  const TgwServer::TBusyScope busy(FServer);
  // Not held means the server is closing: the command is refused and the session ends.
  if (!busy.Held()) {
    RefuseSession(kShuttingDown);
    return;
  }
  RunCommand(command->Index, CommandArgument(command->Word, trimmed));
  // Out before the scope ends, so that a stop cannot close the connection on it.
  FlushOutput();
  // Ended is set only after the reply has been flushed.
  if (command->Flags & cmdEndsSession) FIo.Ended = true;
}

// Every problem is noted for the log, but only the first one becomes the session's refusal text.
void TgwServerClientThread::RefuseService(std::string_view file, std::string_view detail) {
  NoteFileProblem(file, detail);
  if (FIo.Refusal.empty()) FIo.Refusal = TgwServer::UnavailableText(file);
}

void TgwServerClientThread::NoteFileProblem(std::string_view file, std::string_view detail) {
  if (FServer) FServer->NoteFileProblem(file, detail);
}

void TgwServerClientThread::RefuseSession(std::string_view reason) {
  ReplyServiceUnavailable(reason);
  FlushOutput();
  FIo.Ended = true;
}

void TgwServerClientThread::ReplyLoginRequired() {
  // Default for engines without cmdNeedsLogin rows; reaching it trips the assertion in builds
  // without NDEBUG.
  assert(!"a command needs a login, but the engine has no refusal for it");
}

// FIo is reset as a whole, but OnTls is carried over, because Serve may already have switched to
// TLS before ClientExecute. The UTC offset is taken once per session.
void TgwServerClientThread::Prepare() {
  FReader.DropBuffered();
  FWriter.Discard();
  const bool onTls = FIo.OnTls;
  FIo = TIoState{};
  FIo.OnTls = onTls;
  FIo.UTCOffset = GetUTC();
  if (FConnection) FIo.Refusal = FConnection->Refusal();
  // A session already refused for a missing file is not asked about.
  if (FIo.Refusal.empty() && !AdmittedByScript()) CloseConnection();
}

// With scripting off every address is admitted. The script control is created on the first use and
// kept for later sessions. WshTimeout is in seconds, so 20 becomes 20000 ms. The login variables
// are emptied so a previous session's values are not visible.
bool TgwServerClientThread::AdmittedByScript() {
  if (!FServer || !FServer->Settings().ScriptingEnable) return true;
  if (!FScript) {
    FScript = std::make_unique<TgwScriptControl>();
    FScript->OnLogEvent = [this](std::string_view text) { LogEventHandler(text); };
    FScriptArgs = std::make_unique<TgwScriptArgsList>();
  }
  FScript->SetTimeout(FServer->Settings().WshTimeout * 1000);
  FScriptArgs->Set("SERVICENAME", FServiceName);
  FScriptArgs->Set("REMOTE_IP", ScriptRemoteAddress(FConnection ? FConnection->RemoteAddress() : ""));
  FScriptArgs->Set("THREAD_ID", static_cast<std::int64_t>(ThreadId()));
  for (const char* name : {"COMMAND", "ACC_NAME", "ACC_PASSWORD"}) FScriptArgs->Set(name, std::string());
  // false is the value handed to ScriptAdmits when there is no IsIpValid instruction or no script
  // control.
  if (ScriptAdmits(RunInstruction("IsIpValid", false))) return true;
  if (FLogLevel >= 1) Log("Connection from " + ScriptText(FScriptArgs->ParamByName("REMOTE_IP")) +
                          " refused by the IsIpValid script\n");
  return false;
}

// Returns defaultResult when there is no script configuration, no instruction with that name, or
// no script control.
TScriptValue TgwServerClientThread::RunInstruction(std::string_view name, TScriptValue defaultResult) {
  const TScriptCfg* cfg = FServer ? FServer->GetScriptCfg() : nullptr;
  const TScriptInstruction* instruction = cfg ? cfg->InstructionByName(name) : nullptr;
  if (!instruction || !FScript) return defaultResult;
  return instruction->Execute(*FScript, *FScriptArgs);
}

std::string TgwServerClientThread::UserScriptAnswer(const std::string& name,
                                                    const std::string& password) {
  // Returns "" with scripting off, or before any session with scripting has created the variables.
  if (!FScriptArgs || !FServer->Settings().ScriptingEnable) return {};
  FScriptArgs->Set("ACC_NAME", name);
  FScriptArgs->Set("ACC_PASSWORD", password);
  return ScriptText(RunInstruction("IsUserValid", std::string()));
}

void TgwServerClientThread::UnPrepare() {
  // An idle pooled thread keeps no buffers of the last session.
  FReader.Release();
  FWriter.Discard();
  FIo = TIoState{};
}

void TgwServerClientThread::CloseConnection() {
  if (FTransport) FTransport->Close();
}

// FTimeOut when positive, otherwise the idle limit: 30000 gives 30000, while 0 with no idle
// time-out gives -1.
int TgwServerClientThread::WriteLimitMs() const {
  if (FTimeOut > 0) return FTimeOut;
  return IdleLimitMs();
}

// Message bodies are read under the write limit rather than the idle limit.
TgwReadMsgResult TgwServerClientThread::ReadMsg(std::size_t maxSize, TgwMemoryReservation* reservation) {
  FlushOutput();
  TgwReadMsgResult result = FReader.ReadMsg(maxSize, WriteLimitMs(), reservation);
  if (result.TimedOut) Log("Idle time-out, connection closed\n");
  if (FLogLevel >= 2 && !result.Text.empty()) {
    // Only what the log shows is kept: a whole article would stay in memory
    // until the next command.
    FIo.LastIn = TrafficText(result.Text, FLogLevel);
    LogTraffic("In: ", FIo.LastIn);
  }
  return result;
}

void TgwServerClientThread::QueueTraffic(std::string_view text) {
  // Below level 2 nothing is queued; the queued lines are logged by FlushOutput.
  if (FLogLevel >= 2) FIo.OutTraffic.push_back(TrafficText(text, FLogLevel));
}

void TgwServerClientThread::Write(std::string_view text) {
  FIo.LastOut = text;
  FWriter.Append(text);
  QueueTraffic(text);
}

// LineQueued makes a failed flush of this line terminate the thread; see TIoState.
void TgwServerClientThread::WriteLn(std::string_view text) {
  FIo.LastOut = text;
  FWriter.Append(text);
  FWriter.Append("\r\n");
  QueueTraffic(text);
  FIo.LineQueued = true;
}

// "%3.3d" pads the code to three digits: 250 gives "250 " and 5 gives "005 ".
std::string TgwServerClientThread::FormatAnswer(int code, std::string_view text) {
  char number[16];
  std::snprintf(number, sizeof number, "%3.3d ", code);
  return number + std::string(text);
}

void TgwServerClientThread::SendAnswer(int code, std::string_view text) {
  SendLine(FormatAnswer(code, text));
}

void TgwServerClientThread::SendLine(std::string_view line) {
  WriteLn(line);
  FlushOutput();
}

TgwTextWriter TgwServerClientThread::BeginText(int code, std::string_view text) {
  return BeginBlock(FormatAnswer(code, text));
}

// The status line is only appended to the buffer here; it goes out with the block's first flush or
// with its Finish.
TgwTextWriter TgwServerClientThread::BeginBlock(std::string_view statusLine) {
  std::string status(statusLine);
  FIo.LastOut = status;
  status += "\r\n";
  FWriter.Append(status);
  // The status line and its block make one traffic line; below level 4 that
  // is the status line and a mark for the rest, which always follows.
  if (FLogLevel >= 4) {
    FIo.OutTraffic.push_back(status);
    FIo.BlockLogged = true;
  } else if (FLogLevel >= 2) {
    FIo.OutTraffic.push_back(FIo.LastOut + " <...>");
  }
  return TgwTextWriter(*this);
}

void TgwServerClientThread::TextWrite(std::string_view stuffed) {
  // Nothing piles up for a client that has gone, not even its traffic line.
  if (!Connected()) return;
  FWriter.Append(stuffed);
  // back() exists because BlockLogged is set only after BeginBlock pushed a line, and FlushOutput
  // pushes a fresh one while the flag is set.
  if (FIo.BlockLogged) FIo.OutTraffic.back() += stuffed;
  if (FWriter.Full()) FlushOutput();
}

void TgwServerClientThread::TextFinish() {
  FIo.BlockLogged = false;
  FlushOutput();
}

// The queue is swapped out before the result is checked, so lines whose send failed are dropped
// without being logged.
void TgwServerClientThread::FlushOutput() {
  const TgwIoResult result = FWriter.Flush(WriteLimitMs());
  if (result == ioClosed && FIo.LineQueued) Terminate();
  FIo.LineQueued = false;
  std::vector<std::string> traffic;
  traffic.swap(FIo.OutTraffic);
  // A long block logged in full goes on in a line of its own.
  if (FIo.BlockLogged) FIo.OutTraffic.emplace_back();
  if (result != ioOk || !Connected()) return;
  for (const auto& text : traffic) LogTraffic("Out: ", text);
}

// Below level 4: "LIST\r\n" gives "LIST", since only 2 bytes are removed, while "a\r\nb\r\n" gives
// "a <...>", since 5 bytes are removed.
std::string TgwServerClientThread::TrafficText(std::string_view text, int logLevel) {
  std::string copy(text);
  if (logLevel >= 4) return copy;
  const std::size_t cr = copy.find('\r');
  if (cr == std::string::npos) return copy;
  const std::size_t removed = copy.size() - cr;
  copy.resize(cr);
  if (removed > 2) copy += " <...>";
  return copy;
}

// MaskNextIn hides one line and then clears itself. For " PASS secret\r\n" with the word PASS:
// keep = 1 + 4 = 5, the blank moves it to 6, and the result is " PASS *****\r\n".
std::string TgwServerClientThread::MaskedIn(const std::string& line,
                                            const std::optional<TgwCommandMatch>& command) {
  if (FIo.MaskNextIn) {
    FIo.MaskNextIn = false;
    return "*****" + std::string(LineEnd(line));
  }
  if (!command || !(command->Flags & cmdSecretArg)) return line;
  // The word and the blanks after it stay; the secret goes.
  std::size_t keep = line.size() - TrimLeft(line).size() + command->Word.size();
  while (keep < line.size() && (line[keep] == ' ' || line[keep] == '\t')) ++keep;
  // Nothing after the word: no secret to hide ("AUTH PLAIN" asking for it).
  if (Trim(std::string_view(line).substr(keep)).empty()) return line;
  return line.substr(0, keep) + "*****" + std::string(LineEnd(line));
}

void TgwServerClientThread::LogIn(const std::string& line,
                                  const std::optional<TgwCommandMatch>& command) {
  // An empty line is not logged.
  if (line.empty()) return;
  LogTraffic("In: ", MaskedIn(line, command));
}

// Queued output lines are cut already; cutting again changes nothing.
void TgwServerClientThread::LogTraffic(std::string_view direction, std::string_view text) {
  // Empty text is not logged, and a thread without a server logs nothing.
  if (text.empty() || !FServer) return;
  FServer->Log("[" + std::to_string(ThreadId()) + "] " + std::string(direction) +
               TrafficText(text, FLogLevel) + "\n");
}

void TgwServerClientThread::Log(std::string_view text) {
  if (!FServer) return;
  FServer->Log("[" + std::to_string(ThreadId()) + "] " + std::string(text));
}

void TgwServerClientThread::SetBoxesPath(std::string_view path) { FBoxesPath = BoxesPathOf(path); }
