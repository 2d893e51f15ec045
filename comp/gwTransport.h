// The byte stream under one session: plain TCP now, TLS as a second
// implementation later. It moves bytes with time limits and nothing more;
// lines, messages and replies are the line reader's and writer's business.
#pragma once

#include <cstddef>
#include <string_view>

enum TgwIoResult {
  ioOk,
  ioClosed,    // the peer went away or the connection failed
  ioTimedOut,  // nothing moved within the time limit
};

struct TgwReadSome {
  std::size_t Count = 0;
  TgwIoResult Result = ioOk;
};

class TgwTransport {
public:
  virtual ~TgwTransport() = default;

  // Waits at most timeoutMs (-1: without limit) for bytes, then reads what
  // is there, at most `size`. Any result but ioOk has closed the connection.
  virtual TgwReadSome ReadSome(char* into, std::size_t size, int timeoutMs) = 0;
  // Sends every byte, waiting at most timeoutMs each time the peer takes
  // nothing. Any result but ioOk has closed the connection.
  virtual TgwIoResult WriteAll(std::string_view bytes, int timeoutMs) = 0;
  virtual void Close() = 0;
  virtual bool Connected() const = 0;
};
