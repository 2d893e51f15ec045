#include "config/SquishCfg.h"

#include "base/TextCase.h"
#include "base/Trim.h"

namespace {

// Flag tokens may hold blanks inside double quotes. The opening quote stays
// in the token, the closing one ends it and is dropped; outside quotes a
// blank, a control byte or "!" ends it.
std::string_view NextFlagToken(std::string_view line, std::size_t& pos) {
  while (pos < line.size() &&
         (IsCfgSeparator(static_cast<unsigned char>(line[pos])) || line[pos] == '!'))
    ++pos;
  const std::size_t start = pos;
  bool quoted = false;
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == '"') {
      if (quoted) {
        std::string_view token = line.substr(start, pos - start);
        ++pos;
        return token;
      }
      quoted = true;
    } else if (!quoted && (IsCfgSeparator(static_cast<unsigned char>(c)) || c == '!')) {
      break;
    }
    ++pos;
  }
  return line.substr(start, pos - start);
}

// Keyword, tag, path and the arguments of -g and -b end at a separator.
std::string_view NextPlainToken(std::string_view line, std::size_t& pos) {
  pos = SkipSeparators(line, pos);
  const std::size_t start = pos;
  pos = SkipToSeparator(line, pos);
  return line.substr(start, pos - start);
}

std::uint8_t GroupFromFlag(std::string_view token) {
  // "-$gX": the letter X; "-$g#NNN": a code of up to three digits.
  if (token.size() < 4) return 0;
  if (token[3] != '#') return static_cast<std::uint8_t>(token[3]);
  unsigned value = 0;
  for (std::size_t i = 4; i < token.size() && i < 7 && token[i] >= '0' && token[i] <= '9'; ++i)
    value = value * 10 + static_cast<unsigned>(token[i] - '0');
  return static_cast<std::uint8_t>(value);
}

void ApplyFlag(TAreaInfo& area, std::string_view token, std::string_view line, std::size_t& pos) {
  if (token == "-$") {
    area.BaseType = kBaseTypeSquish;
  } else if (token == "-j") {
    area.BaseType = kBaseTypeJam;
  } else if (token == "-0") {
    area.Passthrough = true;
  } else if (token == "-g") {
    std::string_view code = NextPlainToken(line, pos);
    if (!code.empty()) area.Group = static_cast<std::uint8_t>(code[0]);
  } else if (token == "-b") {
    std::string_view format = NextPlainToken(line, pos);
    if (SameText(format, "Squish")) area.BaseType = kBaseTypeSquish;
    // A JAM area named this way must not be opened as Squish.
    if (SameText(format, "Jam")) area.BaseType = kBaseTypeJam;
  } else if (StartsWithText(token, "-$g")) {
    area.Group = GroupFromFlag(token);
  } else if (token.starts_with("-$n")) {
    std::string_view text = token.substr(3);
    if (text.starts_with('"')) text.remove_prefix(1);
    area.Description = std::string(text);
  }
}

}  // namespace

TAreaInfo TSquishCfg::ParseArea(std::string_view rawLine) const {
  const std::string_view line = TrimRight(rawLine);
  TAreaInfo area;
  std::size_t pos = 0;
  NextPlainToken(line, pos);  // the keyword
  std::string_view tag = NextPlainToken(line, pos);
  area.Tag = GetTagLowerCase() ? LowerCase(tag) : std::string(tag);
  std::string_view path = NextPlainToken(line, pos);
  if (SameText(path, "Passthrough"))
    area.Passthrough = true;
  else
    area.Path = std::string(path);  // no drive letters here: kept as written
  while (pos < line.size()) {
    std::string_view token = NextFlagToken(line, pos);
    if (!token.empty()) ApplyFlag(area, token, line, pos);
  }
  if (area.Description.empty()) area.Description = area.Tag;
  return area;
}

void TSquishCfg::ImportCfgLine(std::string& line) {
  TAreasContents& areas = Reading();
  if (StartsWithText(line, "ECHOAREA"))
    areas.EchoAreas.push_back(ParseArea(line));
  else if (StartsWithText(line, "NETAREA"))
    areas.NetAreas.push_back(ParseArea(line));
  else if (StartsWithText(line, "LOCALAREA"))
    areas.LocalAreas.push_back(ParseArea(line));
  else if (StartsWithText(line, "BADAREA"))
    areas.BadArea = ParseArea(line);  // the last line wins, all of it
  else if (StartsWithText(line, "DUPEAREA"))
    areas.DupeArea = ParseArea(line);
}
