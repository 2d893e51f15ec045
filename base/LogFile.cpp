/*
 * Opens a log file for appending, creating it when needed, writes all of the text and reports any
 * failure.
 */
#include "base/LogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/Fd.h"

bool AppendToLogFile(const std::string& path, std::string_view text) {
  TFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640));
  if (!fd.Valid()) return false;
  while (!text.empty()) {
    const ssize_t n = ::write(fd.Get(), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  // The close result counts, as a write error may only surface there.
  return fd.Close() == 0;
}
