// A packet is built in memory, written under a temporary name beside its final
// place, flushed, and only then renamed to its .pkt name without replacing
// anything: a tosser scanning the directory never sees half a packet, and two
// writers choosing the same name cannot overwrite each other.
#include "ftn/FTNPKT.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "base/AtomicFile.h"
#include "base/gwError.h"
#include "ftn/ByteWriter.h"

namespace {

// Attempts at a free name before giving up (about ten seconds of 50 ms steps).
constexpr int kNameAttempts = 200;
// The temporary name: this prefix and the six letters or digits mkostemp adds.
constexpr std::string_view kTempPrefix = ".mgpkt-";
constexpr std::size_t kTempSuffixLength = 6;

// Accepts only names exactly as Begin creates them: ".mgpkt-a1B2c3" qualifies, but
// ".mgpkt-a1B2c3.bak" and other programs' files do not.
bool IsOwnTemporaryName(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || name.size() != kTempPrefix.size() + kTempSuffixLength)
    return false;
  for (const char c : name.substr(kTempPrefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

[[noreturn]] void Fail(const std::string& where) {
  // Reports errno as it stands at the throw, which is why Finish sets EEXIST before calling this.
  throw EgwError("Unable create .PKT file '" + where + "': " + std::strerror(errno));
}

}  // namespace

// Every word is little-endian, in packet header order; the password is padded with zeros to
// PasswordSize bytes.
std::vector<std::uint8_t> TPKTHeader::Bytes() const {
  TByteWriter out;
  for (std::uint16_t w : {OrigNode, DestNode, Year, Month, Day, Hour, Minute, Second, Baud,
                          PacketType, OrigNet, DestNet})
    out.U16LE(w);
  out.U8(ProductCodeLow);
  out.U8(MajorRevision);
  out.FixedString(Password, PasswordSize);
  for (std::uint16_t w : {OrigZone, DestZone, AuxNet, CapabilityCopy}) out.U16LE(w);
  out.U8(ProductCodeHigh);
  out.U8(MinorRevision);
  for (std::uint16_t w : {CapabilityWord, OrigZone2, DestZone2, OrigPoint, DestPoint})
    out.U16LE(w);
  out.U32LE(ProductData);
  return out.Data();
}

TFTNPKT::TFTNPKT()
    : FClock(NowLocal), FSleep([](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }) {
  Clear();
}

void TFTNPKT::Clear() {
  Messages.clear();
  // Dropping FFile releases any begun packet file, so a new Begin is needed.
  FFile.reset();
  FHeader = TPKTHeader{};
  FHeader.PacketType = 2;
  FHeader.CapabilityWord = 0x0001;
  // CapabilityCopy holds the capability word 0x0001 with its bytes swapped.
  FHeader.CapabilityCopy = 0x0100;
}

void TFTNPKT::SetOrigAddr(const TNetAddr& addr) {
  // The zone goes into both zone fields of the header.
  FHeader.OrigNode = addr.Node;
  FHeader.OrigNet = addr.Net;
  FHeader.OrigZone = addr.Zone;
  FHeader.OrigZone2 = addr.Zone;
  FHeader.OrigPoint = addr.Point;
}

void TFTNPKT::SetDestAddr(const TNetAddr& addr) {
  FHeader.DestNode = addr.Node;
  FHeader.DestNet = addr.Net;
  FHeader.DestZone = addr.Zone;
  FHeader.DestZone2 = addr.Zone;
  FHeader.DestPoint = addr.Point;
}

TNetAddr TFTNPKT::GetOrigAddr() const {
  return {FHeader.OrigZone, FHeader.OrigNet, FHeader.OrigNode, FHeader.OrigPoint};
}

TNetAddr TFTNPKT::GetDestAddr() const {
  return {FHeader.DestZone, FHeader.DestNet, FHeader.DestNode, FHeader.DestPoint};
}

void TFTNPKT::SetPassword(std::string_view text) {
  // Cut at the first NUL, then to PasswordSize bytes.
  text = text.substr(0, text.find('\0'));
  FHeader.Password = std::string(text.substr(0, TPKTHeader::PasswordSize));
}

void TFTNPKT::SetPath(std::string_view path) {
  // Trailing separators and dots are stripped, so "out/" and "out/." both become "out", and Finish
  // can add "/" plus the name.
  while (!path.empty() && (path.back() == '/' || path.back() == '\\' || path.back() == '.'))
    path.remove_suffix(1);
  FPath = std::string(path);
}

std::string TFTNPKT::PKTFileName(const TDateTimeParts& t) {
  // Bit fields: day 5 bits, hour 5, minute 6, second 6, centiseconds 10; day 3, 14:05:07.450 gives
  // 0x18000000 + 0x03800000 + 0x50000 + 0x1C00 + 0x2D, which is "1b851c2d.pkt".
  const std::uint32_t number = (static_cast<std::uint32_t>(t.Day & 0x1F) << 27) |
                               (static_cast<std::uint32_t>(t.Hour & 0x1F) << 22) |
                               (static_cast<std::uint32_t>(t.Minute & 0x3F) << 16) |
                               (static_cast<std::uint32_t>(t.Second & 0x3F) << 10) |
                               static_cast<std::uint32_t>((t.Millisecond / 10) & 0x3FF);
  char name[16];
  std::snprintf(name, sizeof name, "%08x.pkt", number);
  return name;
}

std::string TFTNPKT::HeaderBytes(const TDateTimeParts& t) {
  FHeader.Year = static_cast<std::uint16_t>(t.Year);
  // The month word is zero-based: month 3 is stored as 2; baud is always 2400.
  FHeader.Month = static_cast<std::uint16_t>(t.Month - 1);
  FHeader.Day = static_cast<std::uint16_t>(t.Day);
  FHeader.Hour = static_cast<std::uint16_t>(t.Hour);
  FHeader.Minute = static_cast<std::uint16_t>(t.Minute);
  FHeader.Second = static_cast<std::uint16_t>(t.Second);
  FHeader.Baud = 2400;
  const auto header = FHeader.Bytes();
  return std::string(header.begin(), header.end());
}

std::string TFTNPKT::PacketBytes(const TDateTimeParts& t) {
  std::string bytes = HeaderBytes(t);
  for (const auto& msg : Messages) msg->WritePacked([&bytes](std::string_view piece) { bytes += piece; });
  // Two NUL bytes after the last message end the packet, just as Finish writes them to the file.
  bytes.append(2, '\0');
  return bytes;
}

std::string TFTNPKT::WriteToFile() {
  Begin();
  // Messages go to disk one at a time; any failure throws before a .pkt name exists.
  for (const auto& msg : Messages) Append(*msg);
  return Finish();
}

void TFTNPKT::Begin() {
  // An empty path is the current directory, never the root.
  const std::string dir = FPath.empty() ? "." : FPath;
  // The time is read once and used for both the header and the first name Finish tries.
  FTime = FClock();
  auto file = std::make_unique<TAtomicFile>();
  if (!file->Create(dir, kTempPrefix)) Fail(dir);
  if (!file->Write(HeaderBytes(FTime))) Fail(file->TempPath());
  FFile = std::move(file);
}

void TFTNPKT::Append(const TFTNMsg& message) {
  if (!FFile) throw EgwError("packet not begun");
  // Straight to the file: a big message is never copied into a packet image.
  bool written = true;
  // written becomes false at the first failed piece, and && then skips writing the later pieces.
  message.WritePacked([&](std::string_view piece) { written = written && FFile->Write(piece); });
  if (!written) Fail(FFile->TempPath());
}

std::string TFTNPKT::Finish() {
  if (!FFile) throw EgwError("packet not begun");
  // FFile is moved out first, so whether Finish returns or throws, the packet is no longer begun.
  const std::unique_ptr<TAtomicFile> file = std::move(FFile);
  const std::string dir = FPath.empty() ? "." : FPath;
  // The terminator and the sync come before placing, so the .pkt name only ever shows complete,
  // flushed contents.
  if (!file->Write(std::string_view("\0\0", 2)) || !file->Sync()) Fail(file->TempPath());

  TDateTimeParts time = FTime;
  for (int attempt = 0;; ++attempt) {
    const std::string final = dir + "/" + PKTFileName(time);
    // Any result other than placed or failed is taken as the name being in use: after 50 ms a
    // fresh time gives a new name.
    const auto place = file->PlaceAs(final);
    if (place == TAtomicFile::TPlace::failed) Fail(final);
    if (place == TAtomicFile::TPlace::placed) {
      // The directory is synced so the rename itself persists before the callback runs.
      if (!SyncDirectory(dir)) Fail(dir);
      if (OnAfterPacketCreate) OnAfterPacketCreate(*this);
      return final;
    }
    // After 200 tries the error reports EEXIST.
    if (attempt + 1 >= kNameAttempts) {
      errno = EEXIST;
      Fail(final);
    }
    FSleep(std::chrono::milliseconds(50));
    time = FClock();
  }
}

// Removes temporaries left by writes that never finished; a directory that cannot be opened counts
// as zero removed.
int TFTNPKT::RemoveStaleTemporaries(const std::string& dir) {
  const std::string path = dir.empty() ? "." : dir;
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), ::closedir);
  if (!folder) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(folder.get())) {
    if (!IsOwnTemporaryName(entry->d_name)) continue;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW examines the entry itself, so only regular files with the name pattern
    // are removed, never symlinks or directories.
    if (::fstatat(::dirfd(folder.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
      continue;
    if (::unlinkat(::dirfd(folder.get()), entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}
