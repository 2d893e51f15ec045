// The buffered writer of one connection: replies collect here and go out in
// one send when the reply ends, or earlier when a long block fills the buffer,
// so a status line and a short listing reach the client as one segment.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "comp/gwTransport.h"

class TgwLineWriter {
public:
  // A block past this many bytes is sent on before it ends.
  static constexpr std::size_t FlushSize = 64 * 1024;

  explicit TgwLineWriter(TgwTransport* transport = nullptr) : FTransport(transport) {}

  void SetTransport(TgwTransport* transport) { FTransport = transport; }

  // Bytes for a connection that has already ended are dropped, so a long
  // answer to a client that left does not pile up.
  void Append(std::string_view bytes);
  bool Full() const { return FBuffer.size() >= FlushSize; }
  bool Empty() const { return FBuffer.empty(); }
  // Sends what is buffered, waiting at most timeoutMs each time the peer
  // takes nothing. The buffer is empty afterwards, sent or not.
  TgwIoResult Flush(int timeoutMs);
  // Forgets what is buffered (a session that ends on an error sends nothing
  // more) and its memory.
  void Discard();

private:
  TgwTransport* FTransport;
  std::string FBuffer;
};
