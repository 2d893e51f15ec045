/*
 * Reads Squish-style area lines. KindOf takes each line's first word to pick what the line means.
 * Area lines are parsed by ParseAreaOver on top of a starting record (the format's default base
 * type, or the current echo defaults), then flag tokens refine it. Include lines scan the named
 * file in place through the same Scan and ImportCfgLine, so its areas land in the lists at that
 * point. FReadingState carries the echo defaults, the stack of files being read and the included
 * files' stamps across those nested scans. CommitRead moves the stamps to FIncluded, which
 * OtherFilesChanged checks on every later Refresh.
 */
#include "config/SquishCfg.h"

#include <filesystem>

#include "base/TextCase.h"
#include "base/Trim.h"
#include "base/gwError.h"

namespace {

// Flag tokens may hold blanks inside double quotes. The opening quote stays
// in the token, the closing one ends it and is dropped; outside quotes a
// blank, a control byte or "!" ends it.
std::string_view NextFlagToken(std::string_view line, std::size_t& pos) {
  // A "!" counts as a blank here, so "-$!-g B" holds two flags.
  while (pos < line.size() &&
         (IsCfgSeparator(static_cast<unsigned char>(line[pos])) || line[pos] == '!'))
    ++pos;
  const std::size_t start = pos;
  bool quoted = false;
  while (pos < line.size()) {
    const char c = line[pos];
    // Example: after "-d", the input "My area" (in double quotes) yields the token with only its
    // opening quote kept; Unquoted then drops that quote, giving My area.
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
  // An unclosed quote, or the end of the line, ends the token at the last byte.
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
  // The byte after "-$g" is taken as the group code unchanged: "-$gB" gives 'B'.
  if (token[3] != '#') return static_cast<std::uint8_t>(token[3]);
  unsigned value = 0;
  // At most three digits are read, stopping at the first non-digit: "-$g#12x" gives 12, and "-$g#"
  // gives 0.
  for (std::size_t i = 4; i < token.size() && i < 7 && token[i] >= '0' && token[i] <= '9'; ++i)
    value = value * 10 + static_cast<unsigned>(token[i] - '0');
  return static_cast<std::uint8_t>(value);
}

std::string_view Unquoted(std::string_view text) {
  if (text.starts_with('"')) text.remove_prefix(1);
  return text;
}

void ApplyFormat(TAreaInfo& area, std::string_view format) {
  // A format name that matches none of the three leaves BaseType as it was.
  if (SameText(format, "Squish")) area.BaseType = kBaseTypeSquish;
  // A JAM or *.MSG area named this way must not be opened as Squish.
  if (SameText(format, "Jam")) area.BaseType = kBaseTypeJam;
  if (SameText(format, "Msg")) area.BaseType = kBaseTypeMsg;
}

void ApplyFlag(TAreaInfo& area, std::string_view token, std::string_view line, std::size_t& pos) {
  // Apart from -pass and the -$g prefix, the flags are compared case-sensitively. "-$" alone is
  // tested before the "-$g" prefix.
  if (token == "-$") {
    area.BaseType = kBaseTypeSquish;
  } else if (token == "-j") {
    area.BaseType = kBaseTypeJam;
  } else if (token == "-0" || SameText(token, "-pass")) {
    area.Passthrough = true;
  } else if (token == "-g") {
    // -g consumes the next plain token and keeps only its first byte.
    std::string_view code = NextPlainToken(line, pos);
    if (!code.empty()) area.Group = static_cast<std::uint8_t>(code[0]);
  } else if (token == "-b") {
    ApplyFormat(area, NextPlainToken(line, pos));
  } else if (token == "-d") {
    // -d takes the next flag token, so a quoted description may hold blanks.
    area.Description = std::string(Unquoted(NextFlagToken(line, pos)));
  } else if (StartsWithText(token, "-$g")) {
    area.Group = GroupFromFlag(token);
  } else if (token.starts_with("-$n")) {
    // The description is glued to the flag. For example, -$n followed by a quoted Echo Mail yields
    // Echo Mail once Unquoted strips the opening quote.
    area.Description = std::string(Unquoted(token.substr(3)));
  }
}

// Unknown tokens are ignored. Every call of NextFlagToken advances pos or reaches the end, so the
// loop ends.
void ApplyFlags(TAreaInfo& area, std::string_view line, std::size_t pos) {
  while (pos < line.size()) {
    std::string_view token = NextFlagToken(line, pos);
    if (!token.empty()) ApplyFlag(area, token, line, pos);
  }
}

enum class TLineKind { Echo, Net, Local, Bad, Dupe, EchoDefaults, Include };

struct TKeyword {
  std::string_view Word;
  TLineKind Kind;
};

// Whole words only: "EchoAreaDefaults" is not an "EchoArea" line.
constexpr TKeyword kKeywords[] = {
    {"ECHOAREA", TLineKind::Echo},          {"NETAREA", TLineKind::Net},
    {"NETMAILAREA", TLineKind::Net},        {"LOCALAREA", TLineKind::Local},
    {"BADAREA", TLineKind::Bad},            {"DUPEAREA", TLineKind::Dupe},
    {"ECHOAREADEFAULTS", TLineKind::EchoDefaults}, {"INCLUDE", TLineKind::Include},
};

// Only the first plain token is compared, using SameText against each keyword in turn; any other
// line gets no kind.
std::optional<TLineKind> KindOf(std::string_view line) {
  std::size_t pos = 0;
  const std::string_view word = NextPlainToken(line, pos);
  for (const TKeyword& keyword : kKeywords)
    if (SameText(word, keyword.Word)) return keyword.Kind;
  return std::nullopt;
}

// weakly_canonical makes two spellings of the same file compare equal. On an error the path is
// kept as given.
std::string Canonical(const std::string& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : full.string();
}

}  // namespace

TAreaInfo TSquishCfg::ParseArea(std::string_view line) const {
  TAreaInfo start;
  start.BaseType = DefaultBaseType();
  return ParseAreaOver(line, start);
}

// The fields are read in order: keyword (skipped), tag, path, then flags. A path word
// "Passthrough" marks the area passthrough and leaves Path empty. Flags overwrite whatever `start`
// supplied.
TAreaInfo TSquishCfg::ParseAreaOver(std::string_view rawLine, const TAreaInfo& start) const {
  const std::string_view line = TrimRight(rawLine);
  TAreaInfo area = start;
  std::size_t pos = 0;
  NextPlainToken(line, pos);  // the keyword
  std::string_view tag = NextPlainToken(line, pos);
  area.Tag = GetTagLowerCase() ? LowerCase(tag) : std::string(tag);
  std::string_view path = NextPlainToken(line, pos);
  if (SameText(path, "Passthrough"))
    area.Passthrough = true;
  else
    area.Path = std::string(path);  // no drive letters here: kept as written
  ApplyFlags(area, line, pos);
  // The tag is used as the description only when neither the start record nor a flag gave one.
  if (area.Description.empty()) area.Description = area.Tag;
  return area;
}

void TSquishCfg::Clear() {
  TCustomAreasCfg::Clear();
  // The include state is reset too, so a read that failed half-way leaves no stale file stack or
  // echo defaults.
  FReadingState = TIncludeState{};
}

void TSquishCfg::CommitRead() {
  TCustomAreasCfg::CommitRead();
  // The included-file list is replaced only by a read that completed.
  FIncluded = std::move(FReadingState.Included);
  FReadingState = TIncludeState{};
}

// A re-read is forced when any included file's current stamp differs from the one recorded at the
// last good read.
bool TSquishCfg::OtherFilesChanged() const {
  for (const auto& [path, stamp] : FIncluded)
    if (FileStampOf(path) != stamp) return true;
  return false;
}

// The stack holds canonical names. Once the first include has pushed the main file, lines after
// that include report the canonical main path rather than GetPath().
std::string TSquishCfg::CurrentFile() const {
  return FReadingState.Files.empty() ? GetPath() : FReadingState.Files.back();
}

void TSquishCfg::Skip(std::string_view line, std::string reason) {
  // The line number is the physical line within CurrentFile, because each nested Scan counts its
  // own lines.
  Reading().Skipped.push_back(
      {CurrentFile(), ScanLineNumber(), std::string(TrimRight(line)), std::move(reason)});
}

void TSquishCfg::AddArea(std::vector<TAreaInfo>& list, std::string_view line,
                         const TAreaInfo& start) {
  TAreaInfo area = ParseAreaOver(line, start);
  // An area with no tag, or with neither a path nor passthrough, goes to the skipped list instead
  // of the area list.
  if (area.Tag.empty()) return Skip(line, "no area tag");
  if (area.Path.empty() && !area.Passthrough) return Skip(line, "no base path");
  list.push_back(std::move(area));
}

void TSquishCfg::SetEchoDefaults(std::string_view rawLine) {
  const std::string_view line = TrimRight(rawLine);
  std::size_t pos = 0;
  NextPlainToken(line, pos);  // the keyword
  std::size_t afterFirst = pos;
  const std::string_view first = NextPlainToken(line, afterFirst);
  // A bare "EchoAreaDefaults" or "EchoAreaDefaults off" drops the defaults; later EchoArea lines
  // start from the format's default again.
  if (first.empty() || SameText(first, "off")) {
    FReadingState.EchoDefaults.reset();
    return;
  }
  TAreaInfo defaults;
  defaults.BaseType = DefaultBaseType();
  // A leading word that is no flag stands where an area's path stands.
  if (!first.starts_with('-')) {
    pos = afterFirst;
    if (SameText(first, "Passthrough")) defaults.Passthrough = true;
  }
  ApplyFlags(defaults, line, pos);
  // Tag, path and description belong to each area itself.
  defaults.Description.clear();
  FReadingState.EchoDefaults = defaults;
}

void TSquishCfg::Include(std::string_view rawLine) {
  const std::string_view line = TrimRight(rawLine);
  std::size_t pos = SkipToSeparator(line, 0);
  pos = SkipSeparators(line, pos);
  // The file name may be quoted to hold blanks; otherwise it ends at the first separator.
  const std::string name = GetToSpaceOrQuoted(line.substr(pos), '"');
  if (name.empty()) return Skip(line, "include names no file");
  const std::string where = CurrentFile() + " line " + std::to_string(ScanLineNumber());
  std::filesystem::path target(name);
  // A relative name resolves against the folder of the file holding the Include line, not the
  // working directory.
  if (target.is_relative()) target = std::filesystem::path(CurrentFile()).parent_path() / target;
  const std::string path = target.string();

  // The main file is pushed lazily, so an include that names the main file itself is caught as a
  // cycle.
  if (FReadingState.Files.empty()) FReadingState.Files.push_back(Canonical(GetPath()));
  const std::string canonical = Canonical(path);
  for (const std::string& open : FReadingState.Files)
    if (open == canonical)
      throw EgwError("Include cycle: " + where + " includes '" + path +
                     "', which is already being read");
  // Files holds the main file plus every include still open, so a new include is refused once
  // kMaxIncludeDepth includes are already open.
  if (FReadingState.Files.size() > kMaxIncludeDepth)
    throw EgwError("Includes nested deeper than " + std::to_string(kMaxIncludeDepth) + ": " +
                   where + " includes '" + path + "'");

  // The stamp is taken before the read, so a change during it shows next time.
  FReadingState.Included.emplace_back(path, FileStampOf(path));
  // Only a plain file: a folder reads as nothing, a device may never end.
  std::error_code ec;
  // is_regular_file follows symbolic links, and any error in the check leaves the handle empty.
  TFileHandle file(std::filesystem::is_regular_file(path, ec) ? std::fopen(path.c_str(), "r")
                                                              : nullptr);
  if (!file) throw EgwError("Unable open file '" + path + "' (included at " + where + ")");
  FReadingState.Files.push_back(canonical);
  // A throw from the nested Scan skips the pop; Clear resets the stack at the next read.
  Scan(file.get());
  FReadingState.Files.pop_back();
}

// Lines whose first word is no known keyword are ignored without being recorded as skipped.
void TSquishCfg::ImportCfgLine(std::string& line) {
  const std::optional<TLineKind> kind = KindOf(line);
  if (!kind) return;
  TAreasContents& areas = Reading();
  TAreaInfo fresh;
  fresh.BaseType = DefaultBaseType();
  switch (*kind) {
    case TLineKind::Echo:
      // Only echo areas start from the echo defaults; net and local areas always start fresh.
      AddArea(areas.EchoAreas, line,
              FReadingState.EchoDefaults ? *FReadingState.EchoDefaults : fresh);
      break;
    case TLineKind::Net: AddArea(areas.NetAreas, line, fresh); break;
    case TLineKind::Local: AddArea(areas.LocalAreas, line, fresh); break;
    // The last line wins, all of it.
    case TLineKind::Bad: areas.BadArea = ParseAreaOver(line, fresh); break;
    // Bad and dupe areas are stored even without a tag or path; the AddArea checks do not apply to
    // them.
    case TLineKind::Dupe: areas.DupeArea = ParseAreaOver(line, fresh); break;
    case TLineKind::EchoDefaults: SetEchoDefaults(line); break;
    // Echo defaults set inside an included file stay in force after it, because the state is
    // shared by the whole read.
    case TLineKind::Include: Include(line); break;
  }
}
