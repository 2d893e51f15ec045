#include "msgbase/MsgBase.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/AtomicFile.h"
#include "base/gwError.h"
#include "ftn/ByteReader.h"
#include "msgbase/BaseFile.h"

namespace {

constexpr auto& F = MsgFolderFields;
constexpr int offMsgNo = FieldNamed(F, "MsgNo").Offset;
constexpr int offMsgSize = FieldNamed(F, "MsgSize").Offset;
constexpr int offFileName = FieldNamed(F, "FileName").Offset;
constexpr std::size_t PaddedLength = 12;
// No netmail comes near this; a bigger file is not read into memory.
constexpr std::uint64_t MaxMessageBytes = 64u << 20;

char Up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool HasMsgExtension(std::string_view name) {
  constexpr std::string_view ext = ".MSG";
  if (name.size() < ext.size()) return false;
  auto tail = name.substr(name.size() - ext.size());
  return std::equal(tail.begin(), tail.end(), ext.begin(), [](char a, char b) { return Up(a) == b; });
}

bool LessIgnoringCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Up(x) < Up(y); });
}

std::string StripTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

bool IsRegularFile(const std::string& dir, const dirent* e) {
  if (e->d_type == DT_REG) return true;
  if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return false;
  struct stat st {};
  return ::stat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct TDirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// A free name in the trash for `name`: the name itself, then "stem_1.ext", ...
std::string TrashName(std::string_view name, int attempt) {
  if (attempt == 0) return std::string(name);
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
  return std::string(stem) + "_" + std::to_string(attempt) + std::string(ext);
}

// Another file system: a whole copy is placed under a free name before the
// original goes, so a failure leaves the message where it was.
TAtomicFile::TPlace CopyAcross(const std::string& from, const std::string& dir, const std::string& to) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(from, ec);
  if (ec) return TAtomicFile::TPlace::failed;
  TBaseFile source;
  if (!source.Open(from)) return TAtomicFile::TPlace::failed;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  bytes.resize(source.ReadSome(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size())));
  TAtomicFile copy;
  if (!copy.Create(dir, ".trash") || !copy.WriteAndSync(bytes)) return TAtomicFile::TPlace::failed;
  return copy.PlaceAs(to);
}

// Moves a message into the trash without replacing a file there: a name
// that is taken gets a numbered one instead.
bool MoveIntoTrash(const std::string& from, const std::string& dir, std::string_view name) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string to = dir + "/" + TrashName(name, attempt);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) continue;
    if (errno == EINVAL) {
      // A file system without the flag: a hard link never replaces either.
      if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0;
      if (errno == EEXIST) continue;
    }
    if (errno != EXDEV) return false;
    const TAtomicFile::TPlace placed = CopyAcross(from, dir, to);
    if (placed == TAtomicFile::TPlace::nameTaken) continue;
    return placed == TAtomicFile::TPlace::placed && ::unlink(from.c_str()) == 0;
  }
  return false;
}

}  // namespace

std::string TMsgBase::Folder() const { return StripTrailingSeparators(GetBasePath()); }

std::string TMsgBase::ExtractFileName(std::string_view entry) {
  std::size_t zeros = 0;
  while (zeros < 7 && zeros < entry.size() && entry[zeros] == '0') ++zeros;
  return std::string(entry.substr(zeros));
}

TMsgBase::TTextSplit TMsgBase::FoundBeginText(std::string_view text) {
  if (text.empty() || text[0] != '\x01') return {0, 0};
  for (std::size_t p = text.find('\r'); p != std::string_view::npos; p = text.find('\r', p + 1))
    if (p + 1 >= text.size() || text[p + 1] != '\x01') return {p, p + 1};
  return {text.size(), text.size()};
}

void TMsgBase::ImportMsgFolder() {
  const std::string dir = Folder();
  std::unique_ptr<DIR, TDirCloser> d(opendir(dir.c_str()));
  if (!d && errno == ENOENT) {
    // The tosser makes the folder with its first message; until then it is empty.
    FList.clear();
    return;
  }
  if (!d) throw EgwError("Unable open base");
  std::vector<TListEntry> found;
  while (dirent* e = readdir(d.get())) {
    std::string_view name = e->d_name;
    if (!HasMsgExtension(name) || !IsRegularFile(dir, e)) continue;
    std::string padded(name.size() < PaddedLength ? PaddedLength - name.size() : 0, '0');
    padded += name;
    found.push_back({std::move(padded), std::string(name)});
  }
  // Case-insensitive order as the old file system listed them; exact names
  // break ties, so 1.msg and 1.MSG are both kept.
  std::sort(found.begin(), found.end(), [](const TListEntry& a, const TListEntry& b) {
    if (LessIgnoringCase(a.Padded, b.Padded)) return true;
    if (LessIgnoringCase(b.Padded, a.Padded)) return false;
    return a.Name < b.Name;
  });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const TListEntry& a, const TListEntry& b) { return a.Name == b.Name; }),
              found.end());
  FList = std::move(found);
}

void TMsgBase::InternalOpen() { ImportMsgFolder(); }

void TMsgBase::InternalClose() { FList.clear(); }

bool TMsgBase::ReadMsg(int index, TMsgRecord& record) {
  if (index < 0 || static_cast<std::size_t>(index) >= FList.size()) return false;
  const TListEntry& entry = FList[static_cast<std::size_t>(index)];
  TBaseFile file;
  if (!file.Open(Folder() + "/" + entry.Name)) return false;
  std::uint8_t header[HeaderSize];
  if (!file.ReadAt(0, header)) return false;
  const std::uint64_t size = file.Size();
  if (size - HeaderSize > MaxMessageBytes) return false;

  record.Reset(RecordSize);
  // The header is the first 190 bytes of the record as stored; the four names
  // end at their first NUL, dropping whatever a tosser left behind it.
  TByteReader r(header, file.Path());
  int off = 0;
  for (int i = 0; i < 4; ++i) {
    const auto& f = F[static_cast<std::size_t>(i)];
    record.PutText(f.Offset, f.Size, r.FixedString(static_cast<std::size_t>(f.Size) + 1, f.Name));
    off = f.Offset + f.Size + 1;
  }
  record.PutBytes(off, r.Bytes(HeaderSize - static_cast<std::size_t>(off), "header words"));
  record.PutI32(offMsgNo, index + 1);
  record.PutText(offFileName, 8, std::string_view(entry.Padded).substr(0, 8));

  std::string& body = record.MsgText;
  body.resize(static_cast<std::size_t>(size - HeaderSize));
  body.resize(file.ReadSome(HeaderSize, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(body.data()),
                                                                  body.size())));
  record.PutI32(offMsgSize, static_cast<std::int32_t>(body.size()));
  if (auto nul = body.find('\0'); nul != std::string::npos) body.resize(nul);
  const TTextSplit split = FoundBeginText(body);
  record.KludgeText.assign(body, 0, split.KludgeEnd);
  body.erase(0, split.TextBegin);
  TranslateMemos(record);
  return true;
}

bool TMsgBase::InternalDelete(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= FList.size()) return false;
  const std::string& name = FList[static_cast<std::size_t>(index)].Name;
  const std::string file = Folder() + "/" + name;
  bool done = false;
  if (FDeletedPath.empty()) {
    done = ::unlink(file.c_str()) == 0;
  } else {
    if (StripTrailingSeparators(FDeletedPath) == Folder()) FDeletedPath = Folder() + ".DEL";
    const std::string trash = StripTrailingSeparators(FDeletedPath);
    std::error_code ec;
    std::filesystem::create_directories(trash, ec);
    done = MoveIntoTrash(file, trash, name);
  }
  if (done) FList.erase(FList.begin() + index);
  return done;
}

void TMsgBase::ApplyFilter(bool on) {
  if (!on) {
    ImportMsgFolder();
    return;
  }
  // One pass, now: a message that cannot be read is left out rather than
  // ending the walk, so one vanished file never hides the rest of the mail.
  std::vector<TListEntry> kept;
  for (int i = 0; i < static_cast<int>(FList.size()); ++i) {
    if (!LoadRecord(i)) continue;
    bool accept = true;
    if (OnFilterRecord) OnFilterRecord(*this, accept);
    if (accept) kept.push_back(FList[static_cast<std::size_t>(i)]);
  }
  FList = std::move(kept);
}

std::string TMsgBase::CurrentFileName() const {
  const int index = GetRecNo() - 1;
  if (index < 0 || static_cast<std::size_t>(index) >= FList.size()) return {};
  return FList[static_cast<std::size_t>(index)].Name;
}

int TMsgBase::FindFileName(std::string_view name) const {
  for (std::size_t i = 0; i < FList.size(); ++i)
    if (FList[i].Name == name) return static_cast<int>(i) + 1;
  return 0;
}
