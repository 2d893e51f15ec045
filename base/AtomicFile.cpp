/*
 * Writes a file under a unique temporary name made by mkostemp, then moves it to its final name
 * without replacing an existing one. Create sets FFd and FTempPath, Write or WriteAndSync fill the
 * file, and Sync closes it. PlaceAs then renames it and clears FTempPath once placed, so the
 * destructor unlinks only a temporary that never got its name.
 */
#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

TAtomicFile::~TAtomicFile() {
  FFd.Close();
  if (!FTempPath.empty()) ::unlink(FTempPath.c_str());
}

bool TAtomicFile::Create(const std::string& dir, std::string_view prefix) {
  std::string pattern = dir + "/" + std::string(prefix) + "XXXXXX";
  TFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd.Valid()) return false;
  FFd = std::move(fd);
  FTempPath = std::move(pattern);
  return true;
}

bool TAtomicFile::WriteAndSync(std::string_view bytes) { return Write(bytes) && Sync(); }

bool TAtomicFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(FFd.Get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool TAtomicFile::Sync() {
  // mkostemp creates the file with mode 0600, so it is widened before the flush; the close result
  // is checked because a late write error can appear there.
  return ::fchmod(FFd.Get(), 0644) == 0 && ::fsync(FFd.Get()) == 0 && FFd.Close() == 0;
}

TAtomicFile::TPlace TAtomicFile::PlaceAs(const std::string& path) {
  if (::renameat2(AT_FDCWD, FTempPath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    FTempPath.clear();
    return TPlace::placed;
  }
  if (errno == EEXIST) return TPlace::nameTaken;
  // EINVAL or ENOSYS means renameat2 or its flag is not supported here; any other error is final.
  if (errno != EINVAL && errno != ENOSYS) return TPlace::failed;
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing name too.
  if (::link(FTempPath.c_str(), path.c_str()) != 0)
    return errno == EEXIST ? TPlace::nameTaken : TPlace::failed;
  ::unlink(FTempPath.c_str());
  FTempPath.clear();
  return TPlace::placed;
}

bool SyncDirectory(const std::string& dir) {
  TFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.Valid() && ::fsync(fd.Get()) == 0;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
