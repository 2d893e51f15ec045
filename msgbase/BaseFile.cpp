/*
 * Reads one message-base file through a descriptor that stays open from Open to Close, using pread
 * so no shared file position moves. Reads are checked against the size last seen, and the system
 * is asked again only when a range seems to pass it, so bytes appended later still become
 * readable. FromWindow keeps a recent block of the file in memory; ReadCached serves from it and
 * falls back to ReadAt when the block cannot supply the bytes. Free functions find a base file
 * whose name differs only in ASCII case, test that it exists, and create one through a temporary
 * file.
 */
#include "msgbase/BaseFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/AtomicFile.h"

namespace {

// Folds only a to z to upper case; every other byte, including non-ASCII letters, must match
// exactly.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

struct TDirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

// Any previous descriptor is closed first, so reopening never leaks one. Anything but a regular
// file, such as a directory, is refused after it has been opened.
bool TBaseFile::Open(const std::string& path) {
  Close();
  FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (FFd < 0) return false;
  FPath = path;
  struct stat st {};
  if (fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return false;
  }
  FKnownSize = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void TBaseFile::Close() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  FKnownSize = 0;
  FWindowLen = 0;
}

std::uint64_t TBaseFile::Size() {
  if (FFd < 0) return 0;
  struct stat st {};
  if (fstat(FFd, &st) != 0) return 0;
  FKnownSize = static_cast<std::uint64_t>(st.st_size);
  return FKnownSize;
}

// Tries the cached size first and calls fstat only when that fails, so most reads cost no system
// call. Writing it as length <= size - offset keeps offset + length from wrapping. For example,
// offset 100 and length 50 against a seen size of 120 fails, then passes if the file has grown to
// 200.
bool TBaseFile::Holds(std::uint64_t offset, std::uint64_t length) {
  auto fits = [&] { return offset <= FKnownSize && length <= FKnownSize - offset; };
  return fits() || (Size(), fits());
}

// pread may return fewer bytes than asked, so this loops. EINTR is retried, while end of file or
// any other error stops the loop and the partial count is returned.
std::size_t TBaseFile::ReadSome(std::uint64_t offset, std::span<std::uint8_t> buf) {
  if (FFd < 0) return 0;
  std::size_t done = 0;
  while (done < buf.size()) {
    ssize_t n = ::pread(FFd, buf.data() + done, buf.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool TBaseFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buf) {
  if (FFd < 0 || !Holds(offset, buf.size())) return false;
  return ReadSome(offset, buf) == buf.size();
}

bool TBaseFile::ReadAt(std::uint64_t offset, std::size_t length, std::string& out) {
  // Checked before the buffer grows, so a lying length never sizes an allocation.
  if (FFd < 0 || !Holds(offset, length)) return false;
  out.resize(length);
  return ReadSome(offset, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()), length)) ==
         length;
}

// A window older than 500 ms is read again, so changes to the file reach the reader within that
// time. Requests over half a window are never cached; they return nullptr, which sends ReadCached
// to ReadAt.
const std::uint8_t* TBaseFile::FromWindow(std::uint64_t offset, std::size_t length) {
  constexpr auto MaxAge = std::chrono::milliseconds(500);
  constexpr std::size_t SmallRead = 4096;
  if (FFd < 0 || length == 0 || length > WindowSize / 2) return nullptr;
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t end = FWindowStart + FWindowLen;
  if (now - FWindowTime <= MaxAge && offset >= FWindowStart && offset <= end && length <= end - offset)
    return FWindow.data() + (offset - FWindowStart);
  // A walk forwards or backwards gets a whole window in its direction; a
  // jump (a lookup) reads little, so random access copies no more than it needs.
  std::uint64_t start = offset;
  std::size_t want = std::max(length, SmallRead);
  if (FWindowLen && offset >= FWindowStart && offset - FWindowStart < FWindowLen + WindowSize) {
    want = WindowSize;  // onwards, also when a message runs past the window's end
  } else if (FWindowLen && offset < FWindowStart && FWindowStart - offset < WindowSize) {
    // Backwards: up to where the last window began, so the rest of this
    // message (kludges, text) comes from the same window as its header.
    const std::uint64_t stop = std::max(offset + length, FWindowStart);
    // Example: with a window at 100000 and a 200-byte read at 99000, stop is 100000. The new
    // window therefore ends exactly where the old one began.
    start = stop > WindowSize ? stop - WindowSize : 0;
    want = static_cast<std::size_t>(stop - start);
  }
  FWindow.resize(WindowSize);
  FWindowStart = start;
  FWindowLen = ReadSome(start, std::span<std::uint8_t>(FWindow.data(), want));
  FWindowTime = now;
  // A short read near end of file leaves the window shorter than asked. In that case this returns
  // nullptr but keeps the window for later reads.
  if (offset - start > FWindowLen || length > FWindowLen - (offset - start)) return nullptr;
  return FWindow.data() + (offset - start);
}

bool TBaseFile::ReadCached(std::uint64_t offset, std::span<std::uint8_t> buf) {
  if (const std::uint8_t* p = FromWindow(offset, buf.size())) {
    std::copy(p, p + buf.size(), buf.begin());
    return true;
  }
  return ReadAt(offset, buf);
}

bool TBaseFile::ReadCached(std::uint64_t offset, std::size_t length, std::string& out) {
  if (const std::uint8_t* p = FromWindow(offset, length)) {
    out.assign(reinterpret_cast<const char*>(p), length);
    return true;
  }
  return ReadAt(offset, length, out);
}

// The limit is checked before allocating. If the file shrinks between fstat and the read, out is
// cut to what was read and true is still returned.
bool TBaseFile::ReadAll(std::vector<std::uint8_t>& out, std::uint64_t maxBytes) {
  const std::uint64_t size = Size();
  if (FFd < 0 || size > maxBytes) return false;
  out.resize(static_cast<std::size_t>(size));
  out.resize(ReadSome(0, out));
  return true;
}

// A name that exists as given wins without scanning the directory. Otherwise the first
// case-insensitive match in readdir order is returned with path's directory part kept, so
// "dir/MAIL.JDT" may come back as "dir/mail.jdt".
std::string ResolveBaseFileName(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return path;
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::unique_ptr<DIR, TDirCloser> d(opendir(dir.c_str()));
  if (!d) return path;
  while (dirent* e = readdir(d.get())) {
    if (EqualIgnoringCase(e->d_name, name))
      return slash == std::string::npos ? std::string(e->d_name) : path.substr(0, slash + 1) + e->d_name;
  }
  return path;
}

bool BaseFileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The temporary file is made in the target's directory, and every placing outcome except failed
// counts as success.
bool CreateBaseFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  TAtomicFile file;
  if (!file.Create(DirectoryOf(path), ".mgbase-")) return false;
  if (!file.WriteAndSync(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
    return false;
  // Someone else creating the same base at the same moment is as good.
  return file.PlaceAs(path) != TAtomicFile::TPlace::failed;
}
