// One multi-line block to the client, written in pieces of any size: each
// piece is dot-stuffed as it goes and Finish sends the "." line. The block's
// bytes go to a sink, the session thread's output buffer.
#pragma once

#include <string>
#include <string_view>

#include "comp/DotStuffing.h"

// Where a block's stuffed bytes go.
class TgwTextSink {
public:
  virtual void TextWrite(std::string_view stuffed) = 0;
  // The block, terminator included, is complete.
  virtual void TextFinish() = 0;

protected:
  ~TgwTextSink() = default;
};

class TgwTextWriter {
public:
  explicit TgwTextWriter(TgwTextSink& sink) : FSink(sink) {}
  TgwTextWriter(const TgwTextWriter&) = delete;
  TgwTextWriter& operator=(const TgwTextWriter&) = delete;

  // Any chunk; a bare LF is sent as CR LF and a "." at a line start is doubled.
  void Write(std::string_view text);
  // Ends an unfinished last line, sends ".\r\n" and flushes.
  void Finish();

private:
  TgwTextSink& FSink;
  TDotStuffer FStuffer;
  std::string FStuffed;  // reused for every chunk
  bool FFinished = false;
};
