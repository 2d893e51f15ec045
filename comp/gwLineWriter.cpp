#include "comp/gwLineWriter.h"

void TgwLineWriter::Append(std::string_view bytes) {
  if (!FTransport || !FTransport->Connected()) return;
  FBuffer.append(bytes);
}

TgwIoResult TgwLineWriter::Flush(int timeoutMs) {
  if (FBuffer.empty()) return ioOk;
  const TgwIoResult result = FTransport ? FTransport->WriteAll(FBuffer, timeoutMs) : ioClosed;
  FBuffer.clear();
  // Only a long block grows the buffer past its size; an idle connection
  // should not keep that memory.
  if (FBuffer.capacity() > 2 * FlushSize) FBuffer = std::string();
  return result;
}

void TgwLineWriter::Discard() { FBuffer = std::string(); }
