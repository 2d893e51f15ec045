// The state file holds one decimal number, the last serial handed out. It is
// rewritten and flushed to disk before a serial leaves, under an exclusive
// lock, so neither a crash nor a second process can bring a serial back.
#include "ftn/MsgIdSerial.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/Fd.h"
#include "base/gwError.h"

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw EgwError("MSGID serial state file '" + path + "': " + what + ": " + std::strerror(errno));
}

std::uint64_t SystemSeconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// A damaged file reads as 0: the clock alone then keeps serials fresh.
std::uint64_t ParseState(const char* buf, std::size_t len) {
  std::uint64_t v = 0;
  std::size_t i = 0;
  while (i < len && buf[i] >= '0' && buf[i] <= '9') {
    v = v * 10 + static_cast<std::uint64_t>(buf[i] - '0');
    if (v > 0xFFFFFFFFu) return 0;
    ++i;
  }
  return v;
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
  TFd fd(::open(FStatePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (fd.Get() < 0) Fail("cannot open", FStatePath);
  while (::flock(fd.Get(), LOCK_EX) != 0)
    if (errno != EINTR) Fail("cannot lock", FStatePath);

  char buf[32];
  const ssize_t got = ::pread(fd.Get(), buf, sizeof buf, 0);
  if (got < 0) Fail("cannot read", FStatePath);
  const std::uint64_t last = ParseState(buf, static_cast<std::size_t>(got));

  std::uint64_t serial = FClock();
  if (serial <= last) serial = last + 1;
  const std::uint64_t lastOfBlock = serial + count - 1;
  // Serials are 32-bit words in MSGID texts; the clock reaches that in 2106.
  if (lastOfBlock > 0xFFFFFFFFu) {
    errno = EOVERFLOW;
    Fail("serials exhausted", FStatePath);
  }

  // Fixed width, written over the old number in place: the file is never
  // empty, not even for a moment.
  char text[16];
  std::snprintf(text, sizeof text, "%010llu\n", static_cast<unsigned long long>(lastOfBlock));
  if (::pwrite(fd.Get(), text, 11, 0) != 11)
    Fail("cannot write", FStatePath);
  if (::fdatasync(fd.Get()) != 0) Fail("cannot flush", FStatePath);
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
