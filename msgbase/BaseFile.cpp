#include "msgbase/BaseFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace {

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
}

std::uint64_t TBaseFile::Size() {
  if (FFd < 0) return 0;
  struct stat st {};
  if (fstat(FFd, &st) != 0) return 0;
  FKnownSize = static_cast<std::uint64_t>(st.st_size);
  return FKnownSize;
}

bool TBaseFile::Holds(std::uint64_t offset, std::uint64_t length) {
  auto fits = [&] { return offset <= FKnownSize && length <= FKnownSize - offset; };
  return fits() || (Size(), fits());
}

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

bool TBaseFile::ReadAll(std::vector<std::uint8_t>& out, std::uint64_t maxBytes) {
  const std::uint64_t size = Size();
  if (FFd < 0 || size > maxBytes) return false;
  out.resize(static_cast<std::size_t>(size));
  out.resize(ReadSome(0, out));
  return true;
}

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

bool CreateBaseFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::string tmp = path + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  ::close(fd);
  if (ok && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(tmp.c_str());
  return ok;
}
