/*
 * Dot-stuffs each chunk into one reused buffer and passes on only non-empty results; Finish sends
 * the stuffer's tail plus the terminator together.
 */
#include "comp/gwTextWriter.h"

#include <cassert>

void TgwTextWriter::Write(std::string_view text) {
  assert(!FFinished);
  FStuffed.clear();
  FStuffer.Feed(text, FStuffed);
  if (!FStuffed.empty()) FSink.TextWrite(FStuffed);
}

void TgwTextWriter::Finish() {
  assert(!FFinished);
  FFinished = true;
  FStuffed.clear();
  FStuffer.End(FStuffed);
  FStuffed += ".\r\n";
  FSink.TextWrite(FStuffed);
  FSink.TextFinish();
}
