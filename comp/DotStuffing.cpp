#include "comp/DotStuffing.h"

#include <cstring>

#include "base/LineBreaks.h"

namespace {

bool IsTerminatorLine(std::string_view line) { return line == ".\r\n" || line == ".\n"; }

}  // namespace

void TDotStuffer::Feed(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size() + text.size() / 32 + 2);
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    const char c = text[i];
    if (c == '\n') {
      // One CR before the LF belongs to the line end and is not doubled.
      FPendingCr = false;
      out += "\r\n";
      FLineStart = true;
      ++i;
      continue;
    }
    if (FPendingCr) out += '\r';
    FPendingCr = c == '\r';
    if (FPendingCr) {
      FLineStart = false;
      ++i;
      continue;
    }
    if (FLineStart && c == '.') out += '.';
    FLineStart = false;
    // The rest of the line up to its CR or LF goes out in one piece.
    const std::size_t end = FindCrOrLf(text.data() + i + 1, text.data() + size) - text.data();
    out.append(text.data() + i, end - i);
    i = end;
  }
}

void TDotStuffer::End(std::string& out) {
  if (FLineStart) return;
  // A last line "text CR" ends like "text CR LF" would have.
  FPendingCr = false;
  out += "\r\n";
  FLineStart = true;
}

std::string DotStuff(std::string_view text) {
  TDotStuffer stuffer;
  std::string out;
  stuffer.Feed(text, out);
  stuffer.End(out);
  return out;
}

void DotUnstuffInPlace(std::string& text) {
  // Lines only ever shrink, so they are moved down within the one buffer.
  std::size_t out = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    lf = lf == std::string::npos ? text.size() : lf + 1;
    std::size_t start = pos;
    const std::string_view line = std::string_view(text).substr(pos, lf - pos);
    pos = lf;
    if (IsTerminatorLine(line)) break;
    if (line.starts_with('.')) ++start;
    if (out != start) std::memmove(text.data() + out, text.data() + start, lf - start);
    out += lf - start;
  }
  text.resize(out);
}

std::string DotUnstuff(std::string_view text) {
  std::string out(text);
  DotUnstuffInPlace(out);
  return out;
}
