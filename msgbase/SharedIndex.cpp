/*
 * Turns a file's stat result into the string that keys a shared index, or an empty string when
 * stat fails.
 */
#include "msgbase/SharedIndex.h"

#include <sys/stat.h>

#include <ctime>

namespace {

std::string StampOf(const std::string& path, bool settled) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // A file modified exactly two seconds ago still counts as unsettled.
  if (settled && st.st_mtim.tv_sec >= std::time(nullptr) - 2) return {};
  return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
}

}  // namespace

std::string FileStamp(const std::string& path) { return StampOf(path, false); }

std::string SettledFileStamp(const std::string& path) { return StampOf(path, true); }
