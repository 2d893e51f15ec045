#include "config/CustomCfg.h"

#include <sys/stat.h>

#include <cstring>

#include "base/Trim.h"
#include "base/gwError.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

std::size_t SkipToSeparator(std::string_view text, std::size_t pos) {
  while (pos < text.size() && !IsCfgSeparator(static_cast<unsigned char>(text[pos])) &&
         text[pos] != '\0')
    ++pos;
  return pos;
}

std::size_t SkipSeparators(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsCfgSeparator(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

std::string GetToSpace(std::string_view text) {
  return std::string(text.substr(0, SkipToSeparator(text, 0)));
}

std::string GetToSpaceOrQuoted(std::string_view text, char quote) {
  if (text.empty() || text[0] != quote) return GetToSpace(text);
  std::string_view rest = text.substr(1);
  return std::string(rest.substr(0, rest.find(quote)));
}

namespace {

TFileStamp StampOf(const struct stat& st) {
  return TFileStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                    static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                    static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_dev),
                    static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<TFileStamp> FileStampOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return StampOf(st);
}

bool CutWordComment(std::string& line, char mark) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (quoted || line[i] != mark) continue;
    if (i == 0 || IsCfgSeparator(static_cast<unsigned char>(line[i - 1]))) {
      line.resize(i);
      break;
    }
  }
  line.erase(0, SkipSeparators(line, 0));
  return !line.empty();
}

void TCustomCfg::SetPath(std::string_view path) { DoSetPath(path); }

void TCustomCfg::Refresh() { DoRefresh(); }

void TCustomCfg::DoSetPath(std::string_view path) {
  if (path != FPath) {
    FDrive.clear();
    FPath = std::string(Trim(path));
    FLastAge.reset();
  }
  DoRefresh();
}

TCustomCfg::TFileHandle TCustomCfg::OpenFile() {
  TFileHandle file(std::fopen(FPath.c_str(), FOpenMode.c_str()));
  if (!file) throw EgwError("Unable open file '" + FPath + "'");
  struct stat st {};
  if (fstat(fileno(file.get()), &st) != 0) {
    file.reset();
    throw EgwError("Unable get age of file: " + FPath);
  }
  // A folder opens for reading here but is no settings file.
  if (S_ISDIR(st.st_mode)) throw EgwError("Unable open file '" + FPath + "'");
  FReadingStamp = StampOf(st);
  return file;
}

void TCustomCfg::DoRefresh() {
  TFileHandle file = OpenFile();
  if (!FLastAge || *FLastAge != FReadingStamp || OtherFilesChanged()) {
    Clear();
    Scan(file.get());
    CommitRead();
    // Only a good read is remembered: after a failed one the next Refresh
    // reads again and reports the failure again.
    FLastAge = FReadingStamp;
  }
  if (OnRefresh) OnRefresh(*this);
}

void TCustomCfg::ThrowScanError() const {
  throw EgwError("Scan file error. Filename: " + FPath);
}

bool TCustomCfg::TrimComments(std::string& line) {
  if (auto semi = line.find(';'); semi != std::string::npos) line.resize(semi);
  line.erase(0, SkipSeparators(line, 0));
  return !line.empty();
}

void TCustomCfg::Scan(std::FILE* stream) {
  char buffer[kLinePiece + 1];
  bool first = true;
  // A scan may run inside another (an included file): each counts its own.
  const int outerLine = FScanLine;
  FScanLine = 0;
  bool lineStart = true;
  while (std::fgets(buffer, sizeof buffer, stream)) {
    // A NUL byte ends the piece, as it ends any C line.
    std::string line(buffer, strnlen(buffer, sizeof buffer));
    if (lineStart) ++FScanLine;
    lineStart = line.ends_with('\n');
    // Bytes 0x80-0xFF are letters here, so the byte-order mark some editors
    // put first would become part of the first key.
    if (first && line.starts_with(kUtf8Bom)) line.erase(0, kUtf8Bom.size());
    first = false;
    if (TrimComments(line)) ImportCfgLine(line);
  }
  FScanLine = outerLine;
  if (std::ferror(stream)) ThrowScanError();
}
