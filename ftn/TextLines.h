// Line splitting of 8-bit message texts as FTN software does it: CR, LF or
// CR LF each end a line, a final line end adds no empty line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/LineBreaks.h"

// Where the line from `pos` ends: the first CR or LF, or the SOH that starts
// the next kludge where `soh` is set; the text's end when there is none.
// Not find_first_of: it asks memchr about each byte of the text.
inline std::size_t LineEndFrom(std::string_view text, std::size_t pos, bool soh = false) {
  if (!soh) return pos >= text.size() ? text.size() : FindCrOrLf(text.data() + pos, text.data() + text.size()) - text.data();
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '\r' || c == '\n' || (soh && c == '\x01')) return pos;
  }
  return text.size();
}

inline std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = LineEndFrom(text, pos);
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}
