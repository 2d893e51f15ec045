// The state file holds one decimal number, the last serial handed out. It is
// rewritten and flushed to disk before a serial leaves, under an exclusive
// lock, so neither a crash nor a second process can bring a serial back.
#include "ftn/MsgIdSerial.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/AtomicFile.h"
#include "base/Fd.h"

namespace {

constexpr std::uint64_t kMaxSerial = 0xFFFFFFFFu;
constexpr std::size_t kStateLength = 11;  // ten digits and a line end

std::string Where(const std::string& path) { return "MSGID serial state file '" + path + "': "; }

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw EMsgIdState(Where(path) + what + ": " + std::strerror(errno));
}

// The past is unknown: any serial could repeat one already used.
[[noreturn]] void Distrust(const std::string& what, const std::string& path) {
  throw EMsgIdState(Where(path) + what +
                    "; no serial is issued until it is repaired (mgutil repair-msgid)");
}

std::uint64_t SystemSeconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

std::string StateText(std::uint64_t last) {
  char text[16];
  std::snprintf(text, sizeof text, "%010llu\n", static_cast<unsigned long long>(last));
  return text;
}

// Up to ten digits and at most a line end: what StateText writes, or a
// number a sysop typed. Anything else is damage, not a number to guess from.
std::optional<std::uint64_t> ParseState(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (text.empty() || text.size() > kStateLength - 1) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > kMaxSerial) return std::nullopt;
  return v;
}

// Opens the state file itself, never what a symbolic link in its place names.
TFd OpenState(const std::string& path, int flags) {
  TFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.Valid()) {
    if (errno == ELOOP) Distrust("is a symbolic link", path);
    if (errno == ENOENT) return fd;
    Fail("cannot open", path);
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) Fail("cannot examine", path);
  if (!S_ISREG(st.st_mode)) Distrust("is not a regular file", path);
  while (::flock(fd.Get(), LOCK_EX) != 0)
    if (errno != EINTR) Fail("cannot lock", path);
  return fd;
}

std::uint64_t ReadLocked(const TFd& fd, const std::string& path) {
  char buf[32];
  const ssize_t got = ::pread(fd.Get(), buf, sizeof buf, 0);
  if (got < 0) Fail("cannot read", path);
  const auto last = ParseState(std::string_view(buf, static_cast<std::size_t>(got)));
  if (!last) Distrust("is damaged", path);
  return *last;
}

// Fixed width, written over the old number in place: the file is never
// empty, not even for a moment.
void WriteLocked(const TFd& fd, std::uint64_t last, const std::string& path) {
  const std::string text = StateText(last);
  if (::pwrite(fd.Get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    Fail("cannot write", path);
  if (::ftruncate(fd.Get(), static_cast<off_t>(text.size())) != 0) Fail("cannot write", path);
  if (::fdatasync(fd.Get()) != 0) Fail("cannot flush", path);
}

// A node's first serial: the file appears whole, so a process racing to
// create it too never reads it empty.
void CreateState(const std::string& path) {
  TAtomicFile file;
  if (!file.Create(DirectoryOf(path), ".msgid-") || !file.WriteAndSync(StateText(0)))
    Fail("cannot create", path);
  if (file.PlaceAs(path) == TAtomicFile::TPlace::failed) Fail("cannot create", path);
}

std::mutex GProcessLock;
std::unique_ptr<TMsgIdSerial> GProcessSerial;

}  // namespace

TMsgIdSerial::TMsgIdSerial(std::string statePath, TClock clock)
    : FStatePath(std::move(statePath)), FClock(clock ? std::move(clock) : TClock(SystemSeconds)) {}

std::uint32_t TMsgIdSerial::Next() { return NextBlock(1); }

std::uint32_t TMsgIdSerial::NextBlock(std::uint32_t count) {
  if (count == 0) count = 1;
  std::lock_guard guard(FLock);
  TFd fd = OpenState(FStatePath, O_RDWR);
  if (!fd.Valid()) {
    // Gone after serials were handed out: its past is lost with it.
    if (FIssued != 0) Distrust("has disappeared", FStatePath);
    CreateState(FStatePath);
    fd = OpenState(FStatePath, O_RDWR);
    if (!fd.Valid()) Fail("cannot open", FStatePath);
  }
  const std::uint64_t last = ReadLocked(fd, FStatePath);
  if (last < FIssued)
    Distrust("went back from " + std::to_string(FIssued) + " to " + std::to_string(last) +
                 " (replaced or restored from a backup?)",
             FStatePath);

  std::uint64_t serial = FClock();
  if (serial <= last) serial = last + 1;
  const std::uint64_t lastOfBlock = serial + count - 1;
  // Serials are 32-bit words in MSGID texts; the clock reaches that in 2106.
  if (lastOfBlock > kMaxSerial) {
    errno = EOVERFLOW;
    Fail("serials exhausted", FStatePath);
  }
  WriteLocked(fd, lastOfBlock, FStatePath);
  FIssued = lastOfBlock;
  return static_cast<std::uint32_t>(serial);
}

std::string TMsgIdSerial::StatePathFor(std::string_view settingsPath) {
  std::string path(settingsPath);
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
    path.erase(dot);
  return path + ".msgid";
}

void TMsgIdSerial::WriteState(const std::string& statePath, std::uint32_t last) {
  TFd fd = OpenState(statePath, O_RDWR | O_CREAT);
  if (!fd.Valid()) Fail("cannot open", statePath);
  WriteLocked(fd, last, statePath);
}

std::optional<std::uint32_t> TMsgIdSerial::ReadState(const std::string& statePath) {
  TFd fd = OpenState(statePath, O_RDONLY);
  if (!fd.Valid()) return std::nullopt;
  return static_cast<std::uint32_t>(ReadLocked(fd, statePath));
}

void SetupMsgIdSerial(std::string statePath) {
  std::lock_guard guard(GProcessLock);
  GProcessSerial = std::make_unique<TMsgIdSerial>(std::move(statePath));
}

std::uint32_t NextMsgIdSerial() {
  std::lock_guard guard(GProcessLock);
  if (!GProcessSerial) throw EgwError("MSGID serial allocator used before it was set up");
  return GProcessSerial->Next();
}

std::uint32_t NextMsgIdSerialBlock(std::uint32_t count) {
  std::lock_guard guard(GProcessLock);
  if (!GProcessSerial) throw EgwError("MSGID serial allocator used before it was set up");
  return GProcessSerial->NextBlock(count);
}
