#include "comp/DotStuffing.h"

namespace {

bool IsTerminatorLine(std::string_view line) { return line == ".\r\n" || line == ".\n"; }

}  // namespace

std::string DotStuff(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    const bool ended = lf != std::string_view::npos;
    if (!ended) lf = text.size();
    std::string_view line = text.substr(pos, lf - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('.')) out += '.';
    out.append(line);
    out += "\r\n";
    pos = ended ? lf + 1 : lf;
  }
  return out;
}

std::string DotUnstuff(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    lf = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view line = text.substr(pos, lf - pos);
    pos = lf;
    if (IsTerminatorLine(line)) break;
    if (line.starts_with('.')) line.remove_prefix(1);
    out.append(line);
  }
  return out;
}
