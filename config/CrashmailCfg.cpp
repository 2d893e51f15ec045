/*
 * Reads crashmail prefs lines into the echo, net and local area lists and the bad area. It
 * remembers the last area added, so following DESCRIPTION, GROUP and UNCONFIRMED lines can amend
 * or remove it. Area lines it cannot use are recorded in Skipped with the file, line number and
 * reason. Keywords it does not handle are ignored.
 */
#include "config/CrashmailCfg.h"

#include "base/TextCase.h"
#include "base/Trim.h"

namespace {

// A word, or a double-quoted text that may hold blanks (its quotes dropped).
std::string NextToken(std::string_view line, std::size_t& pos) {
  pos = SkipSeparators(line, pos);
  if (pos < line.size() && line[pos] == '"') {
    const std::size_t close = line.find('"', pos + 1);
    // An unclosed quote takes the rest of the line. Example: in AREA "MY AREA" 2:1/1 JAM path, the
    // tag token is MY AREA.
    const std::size_t end = close == std::string_view::npos ? line.size() : close;
    std::string token(line.substr(pos + 1, end - pos - 1));
    pos = end == line.size() ? end : end + 1;
    return token;
  }
  const std::size_t start = pos;
  pos = SkipToSeparator(line, pos);
  return std::string(line.substr(start, pos - start));
}

std::optional<std::uint8_t> FormatOf(std::string_view name) {
  if (SameText(name, "JAM")) return kBaseTypeJam;
  if (SameText(name, "MSG")) return kBaseTypeMsg;
  return std::nullopt;
}

bool IsTemplate(std::string_view tag) {
  return SameText(tag, "DEFAULT") || StartsWithText(tag, "DEFAULT_");
}

}  // namespace

void TCrashmailCfg::Clear() {
  TCustomAreasCfg::Clear();
  FLastArea = nullptr;
  FLastList = nullptr;
}

bool TCrashmailCfg::TrimComments(std::string& line) { return CutWordComment(line, ';'); }

void TCrashmailCfg::Skip(std::string_view line, std::string reason) {
  Reading().Skipped.push_back(
      {GetPath(), ScanLineNumber(), std::string(TrimRight(line)), std::move(reason)});
}

void TCrashmailCfg::AddArea(std::vector<TAreaInfo>* list, std::string_view line) {
  // The last-area links are reset first, so a skipped line leaves no area for the DESCRIPTION or
  // GROUP lines after it.
  FLastArea = nullptr;
  FLastList = nullptr;
  std::size_t pos = 0;
  NextToken(line, pos);  // the keyword
  const std::string tag = NextToken(line, pos);
  NextToken(line, pos);  // the aka
  const std::string format = NextToken(line, pos);
  const std::string path = NextToken(line, pos);
  if (tag.empty()) return Skip(line, "no area tag");
  if (IsTemplate(tag)) return Skip(line, "template for new areas, not an area");

  TAreaInfo area;
  area.Tag = GetTagLowerCase() ? LowerCase(tag) : tag;
  area.Description = area.Tag;
  if (format.empty()) {
    area.Passthrough = true;  // no message base: the area only passes through
  } else if (const std::optional<std::uint8_t> type = FormatOf(format)) {
    if (path.empty()) return Skip(line, "no base path");
    area.BaseType = *type;
    area.Path = path;
  } else {
    return Skip(line, "unknown message base format '" + format + "'");
  }
  TAreasContents& areas = Reading();
  // A null list means the BAD area. It replaces any earlier BadArea and can be described but not
  // dropped, since FLastList stays null.
  if (!list) {
    areas.BadArea = std::move(area);
    FLastArea = &areas.BadArea;
    return;
  }
  list->push_back(std::move(area));
  // FLastArea points into the vector, so a later push_back to that list could move the element;
  // each AddArea resets the pointer before adding.
  FLastArea = &list->back();
  FLastList = list;
}

// crashmail treats an area it added but nobody confirmed as absent.
void TCrashmailCfg::DropUnconfirmed(std::string_view line) {
  // Only the list's last element may be dropped; if FLastArea is no longer the back, nothing
  // happens.
  if (!FLastList || FLastList->empty() || FLastArea != &FLastList->back()) return;
  Reading().Skipped.push_back({GetPath(), ScanLineNumber(), std::string(TrimRight(line)),
                               "area " + FLastArea->Tag + " is unconfirmed: not an area yet"});
  FLastList->pop_back();
  FLastArea = nullptr;
  FLastList = nullptr;
}

void TCrashmailCfg::Describe(std::string_view word, std::string_view value,
                             std::string_view line) {
  if (!FLastArea) return Skip(line, "no area before it");
  if (SameText(word, "DESCRIPTION")) {
    FLastArea->Description = value.empty() ? FLastArea->Tag : std::string(value);
  } else if (!value.empty()) {
    // GROUP keeps only its value's first character as the group byte; an empty value leaves the
    // group unchanged.
    FLastArea->Group = static_cast<std::uint8_t>(value[0]);
  }
}

void TCrashmailCfg::ImportCfgLine(std::string& line) {
  std::size_t pos = 0;
  const std::string word = NextToken(line, pos);
  TAreasContents& areas = Reading();
  if (SameText(word, "AREA")) {
    std::size_t tagPos = pos;
    // The bad-message area is an AREA line of its own name.
    const bool bad = SameText(NextToken(line, tagPos), "BAD");
    AddArea(bad ? nullptr : &areas.EchoAreas, line);
  } else if (SameText(word, "NETMAIL")) {
    AddArea(&areas.NetAreas, line);
  } else if (SameText(word, "LOCALAREA")) {
    AddArea(&areas.LocalAreas, line);
  } else if (SameText(word, "DESCRIPTION") || SameText(word, "GROUP")) {
    Describe(word, NextToken(line, pos), line);
  } else if (SameText(word, "UNCONFIRMED")) {
    DropUnconfirmed(line);
  } else if (SameText(word, "NODE")) {
    // Lines after a node belong to it, not to the area above.
    FLastArea = nullptr;
    FLastList = nullptr;
  }
}
