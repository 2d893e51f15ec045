/*
 * Takes a raw Internet message apart without decoding it. SplitRfcMessage cuts it at the first CR
 * LF CR LF, breaks the header block into lines on CR, LF or CR LF, and joins folded lines onto the
 * one before. HeaderLinesWithin counts header lines on its own and stops once past a limit.
 * ReplaceNulBytes blanks NULs in place.
 */
#include "comp/RfcMessage.h"

namespace {

std::vector<std::string> HeaderLines(std::string_view headers) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < headers.size()) {
    const std::size_t end = headers.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      lines.emplace_back(headers.substr(pos));
      break;
    }
    lines.emplace_back(headers.substr(pos, end - pos));
    pos = end + 1;
    // CR LF counts as one line end, and a lone CR or LF ends a line by itself: "a\r\rb" gives "a",
    // an empty line, and "b".
    if (headers[end] == '\r' && pos < headers.size() && headers[pos] == '\n') ++pos;
  }
  return lines;
}

}  // namespace

TgwRfcMessage SplitRfcMessage(std::string_view message) {
  TgwRfcMessage result;
  std::string_view headers = message;
  const std::size_t blank = message.find("\r\n\r\n");
  if (blank != std::string_view::npos) {
    headers = message.substr(0, blank);
    result.Body = message.substr(blank + 4);
  }
  // A folded line joins the one before it as it comes, so the work stays in
  // proportion to the text however the lines are folded.
  for (std::string& line : HeaderLines(headers)) {
    const bool continues = !line.empty() && (line[0] == '\t' || line[0] == ' ');
    // The fold's leading blank is kept and only the line end goes, so "Subject: a\r\n b" becomes
    // "Subject: a b"; a continuation with no line before it stays a line of its own.
    if (continues && !result.Headers.empty())
      result.Headers.back() += line;
    else
      result.Headers.push_back(std::move(line));
  }
  return result;
}

bool HeaderLinesWithin(std::string_view message, std::size_t limit) {
  std::size_t lines = 0;
  std::size_t pos = 0;
  while (pos < message.size()) {
    std::size_t lf = message.find('\n', pos);
    if (lf == std::string_view::npos) lf = message.size();
    // Only LF ends a line here, and a CR before it is left out of the length, so a bare "\r\n" is
    // the empty line that ends the count.
    const std::size_t length = lf - pos - (lf > pos && message[lf - 1] == '\r' ? 1 : 0);
    if (length == 0) return true;
    if (++lines > limit) return false;
    pos = lf + 1;
  }
  return true;
}

void ReplaceNulBytes(std::string& text) {
  for (std::size_t nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', nul + 1))
    text[nul] = ' ';
}
