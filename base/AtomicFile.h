// A file written whole under a temporary name beside its final place, flushed,
// and only then given its name without replacing anything: a reader scanning
// the folder (a tosser, another session) never sees half a file, and two
// writers choosing one name cannot overwrite each other.
#pragma once

#include <string>
#include <string_view>

#include "base/Fd.h"

class TAtomicFile {
public:
  enum class TPlace { placed, nameTaken, failed };

  TAtomicFile() = default;
  // Removes the temporary file unless it reached its final name.
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // Creates the temporary file `dir`/`prefix`XXXXXX; false (errno set) when it
  // cannot be created. A prefix beginning with "." keeps it out of masks.
  bool Create(const std::string& dir, std::string_view prefix);
  // Writes all of `bytes`, sets mode 0644, flushes to disk and closes; false
  // (errno set) on any failure.
  bool WriteAndSync(std::string_view bytes);
  // The same in steps: Write as often as needed, then Sync.
  bool Write(std::string_view bytes);
  bool Sync();
  // Gives the written file its final name only if that name is free.
  TPlace PlaceAs(const std::string& path);
  const std::string& TempPath() const { return FTempPath; }

private:
  TFd FFd;
  std::string FTempPath;
};

// Flushes a folder's entries, so that a placed name survives a crash; false
// (errno set) on failure.
bool SyncDirectory(const std::string& dir);
// The folder part of a path ("." when it has none).
std::string DirectoryOf(const std::string& path);
