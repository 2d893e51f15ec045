// The buffered reader of one connection: command lines and multi-line
// messages taken from a buffer kept across reads. Any LF ends a line; a
// command line and a message each have a cap, past which the rest is read and
// dropped so that the reader stays in step with the client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "comp/gwMemoryBudget.h"
#include "comp/gwTransport.h"

// A protocol line (command) may not be longer than this, line end included.
inline constexpr std::size_t MaxCommandLine = 64 * 1024;
// Bytes a second a message must arrive at, on average, once its first time
// limit is spent.
inline constexpr std::int64_t MinMessageRate = 512;

enum TgwLineStatus {
  lsLine,      // a whole line
  lsTooLong,   // a line over MaxCommandLine was read to its LF and dropped
  lsClosed,    // the connection ended; Line holds any partial line
  lsTimedOut,  // nothing came in time; the connection is closed
};

struct TgwReadLine {
  std::string Line;  // with its line end (CR LF or bare LF)
  TgwLineStatus Status = lsLine;
};

struct TgwReadMsgResult {
  // Everything up to and including the terminating "." line.
  std::string Text;
  // The terminator was seen; false when the connection closed or timed out.
  bool Complete = false;
  // More than the limit arrived; the text was read to the terminator and
  // dropped, and Text holds nothing.
  bool TooLarge = false;
  // The memory budget of the text ran out; read to the terminator and
  // dropped as for TooLarge.
  bool OverBudget = false;
  bool TimedOut = false;
};

class TgwLineReader {
public:
  explicit TgwLineReader(TgwTransport* transport = nullptr) : FTransport(transport) {}

  // A transport upgrade (STARTTLS) reads on from the new transport; call
  // DropBuffered first so that nothing sent before it counts after it.
  void SetTransport(TgwTransport* transport) { FTransport = transport; }
  void DropBuffered();
  // Drops the buffer and its memory, for an idle pooled thread.
  void Release();

  // The whole line must arrive within timeoutMs (-1: without limit).
  TgwReadLine ReadLine(int timeoutMs);
  // Multi-line text up to the "." line, at most maxSize bytes of it as
  // unstuffed (the terminator not counted). The text must arrive within
  // timeoutMs plus the time MinMessageRate allows for what came. With
  // `reservation` the text's memory is taken from its budget as it grows.
  TgwReadMsgResult ReadMsg(std::size_t maxSize, int timeoutMs,
                           TgwMemoryReservation* reservation = nullptr);

private:
  class TDeadline;

  TgwIoResult Fill(int timeoutMs);
  TgwIoResult FillBefore(const TDeadline& deadline);
  bool TakeBufferedLine(std::string& line);
  TgwIoResult DropToLineEnd(const TDeadline& deadline);
  void Consume(std::size_t pos);

  TgwTransport* FTransport;
  // Bytes received and not yet consumed start at FReadPos.
  std::string FReadBuffer;
  std::size_t FReadPos = 0;
};
