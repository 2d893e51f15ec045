#include "comp/gwServerClientThread.h"

#include <cxxabi.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "base/gwError.h"
#include "base/TextCase.h"

namespace {

constexpr std::size_t ReadChunk = 4096;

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
  std::string text = "Exception " + TypeName(e) + " in module " +
                     program_invocation_short_name + ". " + e.what();
  if (text.size() > 1023) text.resize(1023);
  return text;
}

std::string_view LineEnd(std::string_view line) {
  if (line.ends_with("\r\n")) return "\r\n";
  if (line.ends_with("\n")) return "\n";
  return "";
}

}  // namespace

TgwServerClientThread::TgwServerClientThread() = default;

TgwServerClientThread::~TgwServerClientThread() { Join(); }

void TgwServerClientThread::Terminate() {
  FTerminated = true;
  std::lock_guard lock(FAssignLock);
  FAssigned.notify_all();
}

void TgwServerClientThread::Start(std::size_t stackSize) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackSize);
  const int rc = pthread_create(&FHandle, &attr, &TgwServerClientThread::ThreadMain, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw EgwError(std::string("Cannot start a session thread: ") + std::strerror(rc));
  FStarted = true;
}

void TgwServerClientThread::Join() {
  if (!FStarted) return;
  pthread_join(FHandle, nullptr);
  FStarted = false;
}

void* TgwServerClientThread::ThreadMain(void* self) {
  static_cast<TgwServerClientThread*>(self)->Run();
  return nullptr;
}

bool TgwServerClientThread::Assign(std::shared_ptr<TgwClientConnection> connection) {
  std::lock_guard lock(FAssignLock);
  if (FTerminated) return false;
  FPending = std::move(connection);
  FAssigned.notify_all();
  return true;
}

void TgwServerClientThread::Run() {
  FThreadId = static_cast<long>(::gettid());
  FServer->ThreadStart(*this);
  for (;;) {
    std::shared_ptr<TgwClientConnection> connection;
    {
      std::unique_lock lock(FAssignLock);
      FAssigned.wait(lock, [this] { return FPending || FTerminated; });
      connection = std::move(FPending);
    }
    if (!connection) break;
    FConnection = std::move(connection);
    RunSession();
    // Back in the pool before the client sees the close, so that its next
    // connection finds this thread waiting.
    const bool keep = !FTerminated && FKeepInCache;
    if (keep) FServer->ThreadIdle(*this);
    FConnection->Close();
    FConnection.reset();
    if (!keep) break;
  }
  FServer->ThreadEnd(*this);
  FServer->ThreadFinished(*this);
}

void TgwServerClientThread::RunSession() {
  try {
    ClientExecute();
  } catch (const std::exception& e) {
    Log(ExceptionDescription(e) + "\n");
    Terminate();
  }
}

void TgwServerClientThread::ClientExecute() {
  try {
    while (!FTerminated && Connected()) {
      std::string line = ReadLn();
      if (FLineTooLong) {
        HandleLineTooLong();
        continue;
      }
      HandleRecivedCommand(line);
    }
  } catch (const std::exception& e) {
    Log(ExceptionDescription(e) + "\n");
    Terminate();
  }
}

void TgwServerClientThread::HandleRecivedCommand(const std::string&) {}

void TgwServerClientThread::HandleLineTooLong() { SendAnswer(500, "Line too long"); }

void TgwServerClientThread::Prepare() {
  FReadBuffer.clear();
  FReadBuffer.shrink_to_fit();
  FReadPos = 0;
  FLineTooLong = false;
  FMaskNextIn = false;
  FLastIn.clear();
  FLastOut.clear();
  FUTCOffset = GetUTC();
}

void TgwServerClientThread::UnPrepare() {
  // An idle pooled thread keeps no buffers of the last session.
  FReadBuffer = std::string();
  FReadPos = 0;
  FLastIn = std::string();
  FLastOut = std::string();
}

void TgwServerClientThread::CloseConnection() {
  if (FConnection) FConnection->Close();
}

int TgwServerClientThread::WriteLimitMs() const {
  if (FTimeOut > 0) return FTimeOut;
  return FIdleTimeout > 0 ? FIdleTimeout : -1;
}

TgwServerClientThread::TWait TgwServerClientThread::WaitReadable(int timeoutMs) {
  if (!Connected()) return TWait::Closed;
  pollfd fd{FConnection->Handle(), POLLIN, 0};
  for (;;) {
    const int rc = ::poll(&fd, 1, timeoutMs);
    if (rc > 0) return TWait::Ready;
    if (rc == 0) return TWait::TimedOut;
    if (errno != EINTR) return TWait::Closed;
  }
}

bool TgwServerClientThread::FillBuffer(int timeoutMs) {
  if (FTerminated) {
    CloseConnection();
    return false;
  }
  const TWait wait = WaitReadable(timeoutMs);
  if (wait == TWait::TimedOut) {
    Log("Idle time-out, connection closed\n");
    CloseConnection();
    return false;
  }
  if (wait == TWait::Closed || !Connected()) {
    CloseConnection();
    return false;
  }
  if (FReadPos > 0) {
    FReadBuffer.erase(0, FReadPos);
    FReadPos = 0;
  }
  const std::size_t old = FReadBuffer.size();
  FReadBuffer.resize(old + ReadChunk);
  ssize_t got;
  do {
    got = ::recv(FConnection->Handle(), FReadBuffer.data() + old, ReadChunk, 0);
  } while (got < 0 && errno == EINTR);
  FReadBuffer.resize(old + (got > 0 ? static_cast<std::size_t>(got) : 0));
  if (got <= 0) {
    CloseConnection();
    return false;
  }
  return true;
}

std::optional<std::string> TgwServerClientThread::TakeBufferedLine() {
  const std::size_t lf = FReadBuffer.find('\n', FReadPos);
  if (lf == std::string::npos) return std::nullopt;
  std::string line = FReadBuffer.substr(FReadPos, lf + 1 - FReadPos);
  FReadPos = lf + 1;
  if (FReadPos == FReadBuffer.size()) {
    FReadBuffer.clear();
    FReadPos = 0;
  }
  return line;
}

// Reads on to the end of an over-long line without keeping it, so that the
// next command is read in step with the client.
void TgwServerClientThread::DropToLineEnd() {
  for (;;) {
    const std::size_t lf = FReadBuffer.find('\n', FReadPos);
    if (lf != std::string::npos) {
      FReadPos = lf + 1;
      return;
    }
    FReadBuffer.clear();
    FReadPos = 0;
    if (!FillBuffer(FIdleTimeout > 0 ? FIdleTimeout : -1)) return;
  }
}

std::string TgwServerClientThread::ReadLn() {
  FLastIn.clear();
  FLineTooLong = false;
  for (;;) {
    if (auto line = TakeBufferedLine()) {
      if (line->size() > MaxCommandLine) {
        FLineTooLong = true;
        Log("Command line over " + std::to_string(MaxCommandLine) + " bytes dropped\n");
        return "";
      }
      FLastIn = std::move(*line);
      break;
    }
    if (FReadBuffer.size() - FReadPos > MaxCommandLine) {
      FLineTooLong = true;
      DropToLineEnd();
      Log("Command line over " + std::to_string(MaxCommandLine) + " bytes dropped\n");
      return "";
    }
    if (!FillBuffer(FIdleTimeout > 0 ? FIdleTimeout : -1)) {
      // The peer went away in the middle of a line: hand over what came.
      FLastIn = FReadBuffer.substr(FReadPos);
      FReadBuffer.clear();
      FReadPos = 0;
      break;
    }
  }
  if (FLogLevel >= 2) LogIn();
  return FLastIn;
}

TgwReadMsgResult TgwServerClientThread::ReadMsg(std::size_t maxSize) {
  TgwReadMsgResult result;
  // Position within the current line and its first two bytes: enough to tell
  // the terminating "." line (CR LF or bare LF) at any line start.
  std::size_t lineLen = 0;
  char head[2] = {0, 0};
  std::size_t terminatorLen = 0;
  for (;;) {
    const std::size_t begin = FReadPos;
    std::size_t pos = FReadPos;
    const std::size_t size = FReadBuffer.size();
    while (pos < size && terminatorLen == 0) {
      const char c = FReadBuffer[pos++];
      if (c == '\n') {
        if ((lineLen == 1 && head[0] == '.') || (lineLen == 2 && head[0] == '.' && head[1] == '\r'))
          terminatorLen = lineLen + 1;
        lineLen = 0;
        continue;
      }
      if (lineLen < 2) head[lineLen] = c;
      ++lineLen;
    }
    if (!result.TooLarge) {
      result.Text.append(FReadBuffer, begin, pos - begin);
      // Room for the terminator line on top of the limit.
      if (result.Text.size() > maxSize + 3 &&
          (terminatorLen == 0 || result.Text.size() - terminatorLen > maxSize)) {
        result.TooLarge = true;
        result.Text = std::string();
      }
    }
    FReadPos = pos;
    if (FReadPos == size) {
      FReadBuffer.clear();
      FReadPos = 0;
    }
    if (terminatorLen != 0) {
      result.Complete = true;
      break;
    }
    if (!FillBuffer(WriteLimitMs())) break;
  }
  if (FLogLevel >= 2 && !result.Text.empty()) {
    FLastIn = result.Text;
    LogIn();
  }
  return result;
}

void TgwServerClientThread::SendAll(std::string_view bytes, bool terminateOnError) {
  if (!Connected()) return;
  const int limit = WriteLimitMs();
  while (!bytes.empty()) {
    const ssize_t sent = ::send(FConnection->Handle(), bytes.data(), bytes.size(),
                                MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd fd{FConnection->Handle(), POLLOUT, 0};
      int rc;
      do {
        rc = ::poll(&fd, 1, limit);
      } while (rc < 0 && errno == EINTR);
      if (rc > 0 && !(fd.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
      CloseConnection();  // the client takes nothing within the time-out
      return;
    }
    CloseConnection();
    if (terminateOnError) Terminate();
    return;
  }
}

void TgwServerClientThread::Write(std::string_view text) {
  FLastOut = text;
  SendAll(text, false);
  if (Connected() && FLogLevel >= 2) LogOut();
}

void TgwServerClientThread::WriteLn(std::string_view text) {
  FLastOut = text;
  std::string bytes(text);
  bytes += "\r\n";
  SendAll(bytes, true);
  if (Connected() && FLogLevel >= 2) LogOut();
}

std::string TgwServerClientThread::FormatAnswer(int code, std::string_view text) {
  char number[16];
  std::snprintf(number, sizeof number, "%3.3d ", code);
  return number + std::string(text);
}

void TgwServerClientThread::SendAnswer(int code, std::string_view text) {
  WriteLn(FormatAnswer(code, text));
}

bool TgwServerClientThread::IsCommand(std::string_view command, std::string_view line) {
  return StartsWithText(line, command);
}

std::optional<std::string> TgwServerClientThread::CommandRest(std::string_view command,
                                                              std::string_view line) {
  if (!IsCommand(command, line)) return std::nullopt;
  std::string_view rest = line.substr(command.size());
  while (!rest.empty() && static_cast<unsigned char>(rest.front()) <= ' ') rest.remove_prefix(1);
  while (!rest.empty() && static_cast<unsigned char>(rest.back()) <= ' ') rest.remove_suffix(1);
  return std::string(rest);
}

bool TgwServerClientThread::IsCommand(std::string_view command, std::string_view line,
                                      std::string& rest) {
  auto found = CommandRest(command, line);
  if (!found) return false;
  rest = std::move(*found);
  return true;
}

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

std::string TgwServerClientThread::MaskedIn(const std::string& line) {
  if (FMaskNextIn) {
    FMaskNextIn = false;
    return "*****" + std::string(LineEnd(line));
  }
  for (const auto& word : FSecretCommands)
    if (StartsWithText(line, word)) return line.substr(0, word.size()) + "*****" + std::string(LineEnd(line));
  return line;
}

void TgwServerClientThread::LogTraffic(std::string_view direction, std::string_view text) {
  if (text.empty() || !FServer) return;
  FServer->Log("[" + std::to_string(FThreadId) + "] " + std::string(direction) +
               TrafficText(text, FLogLevel) + "\n");
}

void TgwServerClientThread::LogIn() { LogTraffic("In: ", MaskedIn(FLastIn)); }

void TgwServerClientThread::LogOut() { LogTraffic("Out: ", FLastOut); }

void TgwServerClientThread::Log(std::string_view text) {
  if (!FServer) return;
  FServer->Log("[" + std::to_string(FThreadId) + "] " + std::string(text));
}

void TgwServerClientThread::SetBoxesPath(std::string_view path) {
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  FBoxesPath = path;
}

std::string TgwServerClientThread::GenMsgName() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char name[64];
  std::snprintf(name, sizeof name, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d-%3.3d.m", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return name;
}

int TgwServerClientThread::GetUTC() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is local minus UTC with daylight saving time in effect now.
  return static_cast<int>(-local.tm_gmtoff / 3600);
}

TgwRfcMessage TgwServerClientThread::SplitRfcMessage(std::string_view message) {
  TgwRfcMessage result;
  std::string_view headers = message;
  const std::size_t blank = message.find("\r\n\r\n");
  if (blank != std::string_view::npos) {
    headers = message.substr(0, blank);
    result.Body = message.substr(blank + 4);
  }
  std::size_t pos = 0;
  while (pos < headers.size()) {
    const std::size_t end = headers.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      result.Headers.emplace_back(headers.substr(pos));
      break;
    }
    result.Headers.emplace_back(headers.substr(pos, end - pos));
    pos = end + 1;
    if (headers[end] == '\r' && pos < headers.size() && headers[pos] == '\n') ++pos;
  }
  auto& lines = result.Headers;
  for (std::size_t i = lines.size(); i-- > 1;) {
    if (lines[i].empty() || (lines[i][0] != '\t' && lines[i][0] != ' ')) continue;
    lines[i - 1] += lines[i];
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return result;
}
