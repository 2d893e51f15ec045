/*
 * Prints check-config's account of an areas file: a count line, one line per echo, net and local
 * area, the bad and dupe areas when they have a tag, then warnings for bases not on disk and the
 * lines the reader skipped. PrintAreasReport fixes that order. PrintArea formats each line, and
 * BaseExists checks a base through AreaBaseFile, which names the file that stands for it. Only the
 * filesystem is queried: no base is opened or created here.
 */
#include "app/mgAreasReport.h"

#include <filesystem>
#include <iomanip>
#include <string_view>
#include <vector>

#include "msgbase/BaseFile.h"

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Type 0 is shown as Squish because AreaBaseFile also looks for a .sqd file for it. Any other
// unknown code shows its number, e.g. a type of 7 prints format7.
std::string BaseTypeText(const TAreaInfo& area) {
  switch (area.BaseType) {
    case kBaseTypeMsg: return "MSG";
    case kBaseTypeSquish: return "Squish";
    case kBaseTypeJam: return "JAM";
    case 0: return "none(Squish)";
    default: return "format" + std::to_string(area.BaseType);
  }
}

// A byte above 0x20 other than DEL prints as its character, 8-bit bytes included, e.g. 'A' prints
// A. Other bytes print as a number, e.g. 10 prints #10. Zero means no group and prints -.
std::string GroupText(std::uint8_t group) {
  if (group == 0) return "-";
  if (group > 0x20 && group != 0x7F) return std::string(1, static_cast<char>(group));
  return "#" + std::to_string(group);
}

// Pads the list name to 6 and the tag to 24. std::left stays set on the stream after the call, and
// later padded output relies on it.
void PrintArea(std::ostream& out, std::string_view list, const TAreaInfo& area) {
  out << "  " << std::left << std::setw(6) << list << std::setw(24) << area.Tag << " path="
      << Quoted(area.Path) << " type=" << BaseTypeText(area) << " group=" << GroupText(area.Group)
      << " passthrough=" << (area.Passthrough ? "yes" : "no")
      << " description=" << Quoted(area.Description) << "\n";
}

// Returns true when there is nothing to check (passthrough, or no path). The error_code overloads
// do not throw, so a path that cannot be examined counts as absent and gives a warning, not an
// exception.
bool BaseExists(const TAreaInfo& area) {
  const std::string file = AreaBaseFile(area);
  if (file.empty()) return true;
  std::error_code ec;
  // A line without a format flag may just as well mean a *.MSG folder.
  if (area.BaseType == 0 && std::filesystem::is_directory(area.Path, ec)) return true;
  // *.MSG bases are folders and are tested exactly as given. Other formats go through
  // ResolveBaseFileName and must then be a regular file.
  const std::string found = area.BaseType == kBaseTypeMsg ? file : ResolveBaseFileName(file);
  return area.BaseType == kBaseTypeMsg ? std::filesystem::is_directory(found, ec)
                                       : std::filesystem::is_regular_file(found, ec);
}

void PrintMissingBases(const TCustomAreasCfg& areas, std::ostream& out) {
  // Holds pointers into the reader's own lists, so areas must outlive this function. The bad and
  // dupe areas join only when tagged, as in the listing.
  std::vector<const TAreaInfo*> all;
  for (const auto* list : {&areas.EchoAreas(), &areas.NetAreas(), &areas.LocalAreas()})
    for (const TAreaInfo& area : *list) all.push_back(&area);
  for (const TAreaInfo* area : {&areas.BadArea(), &areas.DupeArea()})
    if (!area->Tag.empty()) all.push_back(area);
  for (const TAreaInfo* area : all)
    if (!BaseExists(*area))
      out << "  Warning: area " << area->Tag << ": its base " << AreaBaseFile(*area)
          << " does not exist yet\n";
}

void PrintSkipped(const TCustomAreasCfg& areas, std::ostream& out) {
  if (areas.SkippedLines().empty()) return;
  out << "  Skipped lines:\n";
  for (const TSkippedLine& line : areas.SkippedLines())
    out << "    " << line.File << ":" << line.Line << ": " << line.Text << " (" << line.Reason
        << ")\n";
}

}  // namespace

// A reader's format name that is not listed here is printed unchanged.
std::string AreasFormatTitle(const TCustomAreasCfg& areas) {
  const std::string_view name = areas.FormatName();
  if (name == "squish") return "Squish-style";
  if (name == "crashmail") return "crashmail prefs";
  if (name == "fastecho") return "FastEcho";
  return std::string(name);
}

// JAM is checked by its .jhr file, *.MSG by the folder itself, and every other type, 0 included,
// by .sqd. For example, path /fido/echo with JAM gives /fido/echo.jhr.
std::string AreaBaseFile(const TAreaInfo& area) {
  if (area.Passthrough || area.Path.empty()) return {};
  switch (area.BaseType) {
    case kBaseTypeMsg: return area.Path;
    case kBaseTypeJam: return area.Path + ".jhr";
    default: return area.Path + ".sqd";
  }
}

void PrintAreasReport(const TCustomAreasCfg& areas, std::ostream& out) {
  out << "  " << areas.EchoAreas().size() << " echo, " << areas.NetAreas().size() << " net, "
      << areas.LocalAreas().size() << " local area(s)\n";
  for (const TAreaInfo& a : areas.EchoAreas()) PrintArea(out, "echo", a);
  for (const TAreaInfo& a : areas.NetAreas()) PrintArea(out, "net", a);
  for (const TAreaInfo& a : areas.LocalAreas()) PrintArea(out, "local", a);
  if (!areas.BadArea().Tag.empty()) PrintArea(out, "bad", areas.BadArea());
  if (!areas.DupeArea().Tag.empty()) PrintArea(out, "dupe", areas.DupeArea());
  // The warnings come after the full listing, so every area appears even when its base is missing.
  PrintMissingBases(areas, out);
  PrintSkipped(areas, out);
}
