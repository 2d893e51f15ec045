/*
 * Maps format names to TAreasFormat values and back through one table. It guesses an areas file's
 * format by scanning its first 256 KiB line by line. MakeAreasTextCfg resolves afRecognise that
 * way and returns the matching reader, with Squish as the fallback.
 */
#include "config/AreasFormat.h"

#include <fstream>
#include <span>

#include "base/TextCase.h"
#include "config/CrashmailCfg.h"
#include "config/FidoConfigCfg.h"
#include "config/SquishCfg.h"

namespace {

// Enough of any areas file to see what it is.
constexpr std::size_t kRecogniseBytes = 256 * 1024;

struct TFormatName {
  std::string_view Name;
  TAreasFormat Format;
};

constexpr TFormatName kFormatNames[] = {
    {"recognise", TAreasFormat::afRecognise},
    {"squish", TAreasFormat::afSquish},
    {"fidoconfig", TAreasFormat::afFidoConfig},
    {"crashmail", TAreasFormat::afCrashmail},
};

constexpr std::string_view kCrashmailWords[] = {"AREA", "NETMAIL"};
constexpr std::string_view kFidoConfigWords[] = {"NETMAILAREA", "ECHOAREADEFAULTS", "INCLUDE"};

bool HasWord(std::span<const std::string_view> words, std::string_view word) {
  for (std::string_view w : words)
    if (SameText(w, word)) return true;
  return false;
}

// Looks at every blank-separated word of the line. -b and -d match only in lower case, while -pass
// matches in any case.
bool HasFidoConfigFlag(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    pos = SkipSeparators(line, pos);
    const std::size_t start = pos;
    pos = SkipToSeparator(line, pos);
    const std::string_view word = line.substr(start, pos - start);
    if (word == "-b" || word == "-d" || SameText(word, "-pass")) return true;
  }
  return false;
}

}  // namespace

std::optional<TAreasFormat> ParseAreasFormat(std::string_view name) {
  for (const TFormatName& entry : kFormatNames)
    if (SameText(entry.Name, name)) return entry.Format;
  return std::nullopt;
}

std::string_view AreasFormatName(TAreasFormat format) {
  for (const TFormatName& entry : kFormatNames)
    if (entry.Format == format) return entry.Name;
  // Reached for no current enum value, since the table names all four.
  return "recognise";
}

TAreasFormat RecogniseAreasFormat(std::string_view text) {
  bool fidoconfig = false;
  // A crashmail word on any line decides at once, while fidoconfig signs only mark the result, so
  // a later AREA line still wins. Example: "# note" followed by "AREA FOO ..." gives afCrashmail.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // A NUL ends the line, as it does for the readers.
    line = line.substr(0, line.find('\0'));
    line.remove_prefix(SkipSeparators(line, 0));
    if (line.starts_with('#')) {
      fidoconfig = true;
      continue;
    }
    const std::string_view word = line.substr(0, SkipToSeparator(line, 0));
    // Only crashmail writes these words; its prefs may also hold fidoconfig-like flags.
    if (HasWord(kCrashmailWords, word)) return TAreasFormat::afCrashmail;
    // Lines starting with ";" are passed over without looking for fidoconfig keywords or flags.
    if (line.starts_with(';')) continue;
    if (HasWord(kFidoConfigWords, word) || HasFidoConfigFlag(line)) fidoconfig = true;
  }
  return fidoconfig ? TAreasFormat::afFidoConfig : TAreasFormat::afSquish;
}

TAreasFormat RecogniseAreasFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return TAreasFormat::afSquish;
  std::string text(kRecogniseBytes, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // gcount trims the buffer to what was read, so a short file is scanned whole with no trailing
  // NULs.
  text.resize(static_cast<std::size_t>(file.gcount()));
  return RecogniseAreasFormat(text);
}

std::unique_ptr<TCustomAreasCfg> MakeAreasTextCfg(TAreasFormat format, const std::string& path) {
  if (format == TAreasFormat::afRecognise) format = RecogniseAreasFile(path);
  switch (format) {
    case TAreasFormat::afCrashmail: return std::make_unique<TCrashmailCfg>();
    case TAreasFormat::afFidoConfig: return std::make_unique<TFidoConfigCfg>();
    case TAreasFormat::afSquish:
    // afRecognise cannot remain after the first line of this function. It is listed so the switch
    // names every value, and it falls through to Squish.
    case TAreasFormat::afRecognise: break;
  }
  return std::make_unique<TSquishCfg>();
}
