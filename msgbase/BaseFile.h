// One file of a message base, kept open while the base is active and read with
// pread. The tosser may append to it at any time, so the size is looked up
// again whenever a read would pass the size last seen. Also finds base files
// whose names differ in case only, as they did on the tosser's file system.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TBaseFile {
public:
  TBaseFile() = default;
  ~TBaseFile() { Close(); }
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return FFd >= 0; }
  const std::string& Path() const { return FPath; }

  // The file's current size (0 when it cannot be asked).
  std::uint64_t Size();
  // Reads exactly buf.size() bytes at offset; false when the file does not hold them.
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> buf);
  bool ReadAt(std::uint64_t offset, std::size_t length, std::string& out);
  // Up to buf.size() bytes at offset; the count read.
  std::size_t ReadSome(std::uint64_t offset, std::span<std::uint8_t> buf);
  // The whole file, at most maxBytes of it.
  bool ReadAll(std::vector<std::uint8_t>& out, std::uint64_t maxBytes);

private:
  bool Holds(std::uint64_t offset, std::uint64_t length);

  int FFd = -1;
  std::string FPath;
  std::uint64_t FKnownSize = 0;
};

// The existing file whose name matches path's name without regard to case
// (the exact name first); path itself when there is none.
std::string ResolveBaseFileName(const std::string& path);
bool BaseFileExists(const std::string& path);
// Creates a new base file holding bytes, complete or not at all: written under
// a temporary name, flushed, then linked in place. A file that appeared
// meanwhile (the tosser was quicker) is left as it is. False when it cannot be made.
bool CreateBaseFile(const std::string& path, std::span<const std::uint8_t> bytes);
