/*
 * Resolves a file-attach subject to at most one regular file, read whole from the attach folder,
 * and records a refusal reason instead of throwing. AttachName keeps only the text after the last
 * slash or backslash. ReadFileAttach opens that name relative to a descriptor of the folder,
 * checks it with fstat on that same descriptor, and only then reads it through ReadAll.
 */
#include "gateway/FileAttach.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Fd.h"
#include "base/Trim.h"

namespace {

// No netmail attach comes near this; a bigger file is not read into memory.
constexpr off_t MaxAttachBytes = 64 << 20;

// Reads until `size` bytes have arrived or the file ends, so a file that shrank after fstat yields
// the shorter prefix. EINTR is retried; any other error gives nullopt and leaves errno for the
// caller's message.
std::optional<std::string> ReadAll(int fd, off_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

std::string AttachName(std::string_view subject) {
  const std::string_view path = Trim(subject);
  const std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

TFileAttach ReadFileAttach(std::string_view folder, std::string_view subject) {
  TFileAttach attach{AttachName(subject), std::nullopt, {}};
  if (folder.empty()) {
    attach.Refusal = "no attach folder is set";
    return attach;
  }
  // "." and ".." would name the folder itself or its parent through openat.
  if (attach.Name.empty() || attach.Name == "." || attach.Name == "..") {
    attach.Refusal = "no file name";
    return attach;
  }
  TFd dir(::open(std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) {
    attach.Refusal = "attach folder cannot be opened: " + std::string(std::strerror(errno));
    return attach;
  }
  // O_NOFOLLOW: a link planted in the inbound cannot point at the node's secrets.
  TFd file(::openat(dir.Get(), attach.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.Valid()) {
    attach.Refusal = std::strerror(errno);
    return attach;
  }
  struct stat st {};
  // fstat runs on the opened descriptor, so the file checked is the very file that will be read,
  // not a name that could be replaced in between.
  if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    attach.Refusal = "not a regular file";
    return attach;
  }
  // MaxAttachBytes is 64 << 20, that is 67108864 bytes.
  if (st.st_size > MaxAttachBytes) {
    attach.Refusal = "larger than " + std::to_string(MaxAttachBytes) + " bytes";
    return attach;
  }
  attach.Bytes = ReadAll(file.Get(), st.st_size);
  if (!attach.Bytes) attach.Refusal = std::strerror(errno);
  return attach;
}
