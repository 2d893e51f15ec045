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
  auto& lines = result.Headers = HeaderLines(headers);
  // Back to front, so that a header folded over several lines collects them all.
  for (std::size_t i = lines.size(); i-- > 1;) {
    if (lines[i].empty() || (lines[i][0] != '\t' && lines[i][0] != ' ')) continue;
    lines[i - 1] += lines[i];
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return result;
}
