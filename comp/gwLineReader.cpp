#include "comp/gwLineReader.h"

#include <chrono>
#include <cstdint>

namespace {

constexpr std::size_t ReadChunk = 4096;

using TClock = std::chrono::steady_clock;

TgwLineStatus StatusOf(TgwIoResult result) { return result == ioTimedOut ? lsTimedOut : lsClosed; }

}  // namespace

// A time limit for a whole line or message rather than for each read, so a
// client sending a byte now and then cannot hold a session for ever.
class TgwLineReader::TDeadline {
public:
  explicit TDeadline(int limitMs) : FLimitMs(limitMs), FStart(TClock::now()) {}
  // Message text earns time as it arrives: slower than this is no sender.
  void Earn(std::size_t bytes) {
    if (FLimitMs >= 0) FEarnedMs += static_cast<std::int64_t>(bytes) * 1000 / MinMessageRate;
  }
  // Milliseconds left, 0 once passed; -1 without a limit.
  int RemainingMs() const {
    if (FLimitMs < 0) return -1;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - FStart).count();
    const std::int64_t left = FLimitMs + FEarnedMs - spent;
    if (left <= 0) return 0;
    return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
  }

private:
  int FLimitMs;
  std::int64_t FEarnedMs = 0;
  TClock::time_point FStart;
};

void TgwLineReader::DropBuffered() {
  FReadBuffer.clear();
  FReadPos = 0;
}

void TgwLineReader::Release() {
  FReadBuffer = std::string();
  FReadPos = 0;
}

void TgwLineReader::Consume(std::size_t pos) {
  FReadPos = pos;
  if (FReadPos == FReadBuffer.size()) DropBuffered();
}

TgwIoResult TgwLineReader::FillBefore(const TDeadline& deadline) {
  const int remaining = deadline.RemainingMs();
  if (remaining == 0 && FTransport) {
    FTransport->Close();
    return ioTimedOut;
  }
  return Fill(remaining);
}

TgwIoResult TgwLineReader::Fill(int timeoutMs) {
  if (!FTransport) return ioClosed;
  if (FReadPos > 0) {
    FReadBuffer.erase(0, FReadPos);
    FReadPos = 0;
  }
  const std::size_t old = FReadBuffer.size();
  FReadBuffer.resize(old + ReadChunk);
  const TgwReadSome got = FTransport->ReadSome(FReadBuffer.data() + old, ReadChunk, timeoutMs);
  FReadBuffer.resize(old + got.Count);
  return got.Result;
}

bool TgwLineReader::TakeBufferedLine(std::string& line) {
  const std::size_t lf = FReadBuffer.find('\n', FReadPos);
  if (lf == std::string::npos) return false;
  line.assign(FReadBuffer, FReadPos, lf + 1 - FReadPos);
  Consume(lf + 1);
  return true;
}

// Reads on to the end of an over-long line without keeping it, so that the
// next command is read in step with the client.
TgwIoResult TgwLineReader::DropToLineEnd(const TDeadline& deadline) {
  for (;;) {
    const std::size_t lf = FReadBuffer.find('\n', FReadPos);
    if (lf != std::string::npos) {
      Consume(lf + 1);
      return ioOk;
    }
    DropBuffered();
    if (const TgwIoResult result = FillBefore(deadline); result != ioOk) return result;
  }
}

TgwReadLine TgwLineReader::ReadLine(int timeoutMs) {
  const TDeadline deadline(timeoutMs);
  TgwReadLine read;
  for (;;) {
    if (TakeBufferedLine(read.Line)) {
      if (read.Line.size() <= MaxCommandLine) return read;
      return {"", lsTooLong};
    }
    if (FReadBuffer.size() - FReadPos > MaxCommandLine) {
      const TgwIoResult result = DropToLineEnd(deadline);
      return {"", result == ioOk ? lsTooLong : StatusOf(result)};
    }
    if (const TgwIoResult result = FillBefore(deadline); result != ioOk) {
      // The peer went away in the middle of a line: hand over what came.
      read.Line = FReadBuffer.substr(FReadPos);
      read.Status = StatusOf(result);
      DropBuffered();
      return read;
    }
  }
}

TgwReadMsgResult TgwLineReader::ReadMsg(std::size_t maxSize, int timeoutMs,
                                        TgwMemoryReservation* reservation) {
  TDeadline deadline(timeoutMs);
  TgwReadMsgResult result;
  // Position within the current line and its first two bytes: enough to tell
  // the terminating "." line (CR LF or bare LF) at any line start.
  std::size_t lineLen = 0;
  char head[2] = {0, 0};
  std::size_t terminatorLen = 0;
  // Dots that begin a line: unstuffing takes each off, so the limit counts
  // the text as the client meant it.
  std::size_t leadingDots = 0;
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
      if (lineLen == 0 && c == '.') ++leadingDots;
      if (lineLen < 2) head[lineLen] = c;
      ++lineLen;
    }
    if (!result.TooLarge && !result.OverBudget) {
      result.Text.append(FReadBuffer, begin, pos - begin);
      // The terminator's own dot is among leadingDots; a terminator still
      // arriving may add its CR on top of the limit.
      const std::size_t counted = result.Text.size() - leadingDots;
      if (terminatorLen == 0 ? counted > maxSize + 1
                             : counted + 1 - terminatorLen > maxSize) {
        result.TooLarge = true;
        result.Text = std::string();
      } else if (reservation && !reservation->Cover(result.Text.capacity())) {
        result.OverBudget = true;
        result.Text = std::string();
        reservation->Release();
      }
    }
    Consume(pos);
    if (terminatorLen != 0) {
      result.Complete = true;
      return result;
    }
    deadline.Earn(pos - begin);
    const TgwIoResult io = FillBefore(deadline);
    if (io != ioOk) {
      result.TimedOut = io == ioTimedOut;
      return result;
    }
  }
}
