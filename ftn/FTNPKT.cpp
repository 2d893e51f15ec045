// A packet is built in memory, written under a temporary name beside its final
// place, flushed, and only then renamed to its .pkt name without replacing
// anything: a tosser scanning the directory never sees half a packet, and two
// writers choosing the same name cannot overwrite each other.
#include "ftn/FTNPKT.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "comp/gwError.h"
#include "ftn/ByteWriter.h"

namespace {

// Attempts at a free name before giving up (about ten seconds of 50 ms steps).
constexpr int kNameAttempts = 200;

class TFd {
public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  int Close() {
    int rc = 0;
    if (FFd >= 0) rc = ::close(FFd);
    FFd = -1;
    return rc;
  }

private:
  int FFd;
};

// Removes the temporary file unless the packet reached its final name.
class TTempFile {
public:
  explicit TTempFile(std::string path) : FPath(std::move(path)) {}
  ~TTempFile() {
    if (!FPath.empty()) ::unlink(FPath.c_str());
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  const std::string& Path() const { return FPath; }
  void Release() { FPath.clear(); }

private:
  std::string FPath;
};

[[noreturn]] void Fail(const std::string& where) {
  throw EgwError("Unable create .PKT file '" + where + "': " + std::strerror(errno));
}

void WriteFully(int fd, std::string_view bytes, const std::string& where) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(where);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

enum class TPlace { placed, nameTaken };

// Gives the temporary file its final name only if that name is free.
TPlace PlaceNoReplace(const std::string& temp, const std::string& final) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) == 0)
    return TPlace::placed;
  if (errno == EEXIST) return TPlace::nameTaken;
  if (errno != EINVAL && errno != ENOSYS) Fail(final);
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing name too.
  if (::link(temp.c_str(), final.c_str()) != 0) {
    if (errno == EEXIST) return TPlace::nameTaken;
    Fail(final);
  }
  ::unlink(temp.c_str());
  return TPlace::placed;
}

void SyncDirectory(const std::string& dir) {
  TFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0 || ::fsync(fd.Get()) != 0) Fail(dir);
}

}  // namespace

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
  FHeader = TPKTHeader{};
  FHeader.PacketType = 2;
  FHeader.CapabilityWord = 0x0001;
  FHeader.CapabilityCopy = 0x0100;
}

void TFTNPKT::SetOrigAddr(const TNetAddr& addr) {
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
  text = text.substr(0, text.find('\0'));
  FHeader.Password = std::string(text.substr(0, TPKTHeader::PasswordSize));
}

void TFTNPKT::SetPath(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\' || path.back() == '.'))
    path.remove_suffix(1);
  FPath = std::string(path);
}

std::string TFTNPKT::PKTFileName(const TDateTimeParts& t) {
  const std::uint32_t number = (static_cast<std::uint32_t>(t.Day & 0x1F) << 27) |
                               (static_cast<std::uint32_t>(t.Hour & 0x1F) << 22) |
                               (static_cast<std::uint32_t>(t.Minute & 0x3F) << 16) |
                               (static_cast<std::uint32_t>(t.Second & 0x3F) << 10) |
                               static_cast<std::uint32_t>((t.Millisecond / 10) & 0x3FF);
  char name[16];
  std::snprintf(name, sizeof name, "%08x.pkt", number);
  return name;
}

std::string TFTNPKT::PacketBytes(const TDateTimeParts& t) {
  FHeader.Year = static_cast<std::uint16_t>(t.Year);
  FHeader.Month = static_cast<std::uint16_t>(t.Month - 1);
  FHeader.Day = static_cast<std::uint16_t>(t.Day);
  FHeader.Hour = static_cast<std::uint16_t>(t.Hour);
  FHeader.Minute = static_cast<std::uint16_t>(t.Minute);
  FHeader.Second = static_cast<std::uint16_t>(t.Second);
  FHeader.Baud = 2400;
  const auto header = FHeader.Bytes();
  std::string bytes(header.begin(), header.end());
  for (const auto& msg : Messages) bytes += msg->PackedBytes();
  bytes.append(2, '\0');
  return bytes;
}

std::string TFTNPKT::WriteToFile() {
  // An empty path is the current directory, never the root.
  const std::string dir = FPath.empty() ? "." : FPath;
  TDateTimeParts time = FClock();
  const std::string bytes = PacketBytes(time);

  std::string pattern = dir + "/.mgpkt-XXXXXX";
  TFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.Get() < 0) Fail(dir);
  TTempFile temp(pattern);
  WriteFully(fd.Get(), bytes, temp.Path());
  if (::fchmod(fd.Get(), 0644) != 0 || ::fsync(fd.Get()) != 0 || fd.Close() != 0)
    Fail(temp.Path());

  for (int attempt = 0;; ++attempt) {
    const std::string final = dir + "/" + PKTFileName(time);
    if (PlaceNoReplace(temp.Path(), final) == TPlace::placed) {
      temp.Release();
      SyncDirectory(dir);
      if (OnAfterPacketCreate) OnAfterPacketCreate(*this);
      return final;
    }
    if (attempt + 1 >= kNameAttempts) {
      errno = EEXIST;
      Fail(final);
    }
    FSleep(std::chrono::milliseconds(50));
    time = FClock();
  }
}
