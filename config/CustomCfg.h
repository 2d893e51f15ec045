// Base of every text configuration reader: owns the file name, re-reads the
// file only when its stamp changed, strips comments and hands each line to a
// descendant. Descendants say what a line means (Clear, ImportCfgLine).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// What identifies one version of a file: two writes within the same second
// still differ in the nanoseconds, and a file replaced by rename differs in
// its inode even when time and size agree.
struct TFileStamp {
  std::int64_t Seconds = 0;
  std::int64_t Nanoseconds = 0;
  std::uint64_t Size = 0;
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const TFileStamp&) const = default;
};

// The stamp of a file by name; empty when it cannot be examined.
std::optional<TFileStamp> FileStampOf(const std::string& path);

// Blanks and control bytes separate tokens; bytes 0x80-0xFF are letters
// (Cyrillic names, tags and paths are written without quotes).
inline bool IsCfgSeparator(unsigned char c) { return c >= 0x01 && c <= 0x20; }
// The first separator ends the token.
std::size_t SkipToSeparator(std::string_view text, std::size_t pos);
std::size_t SkipSeparators(std::string_view text, std::size_t pos);

// Bytes from the start up to the first separator (or the end).
std::string GetToSpace(std::string_view text);
// If `text` begins with `quote`: the bytes up to the next `quote` (an
// unclosed quote takes the rest); otherwise GetToSpace.
std::string GetToSpaceOrQuoted(std::string_view text, char quote);

// Cuts a comment that `mark` starts at the start of a line or after a blank,
// outside double quotes, then drops leading separators; true when anything
// is left. For formats whose quoted texts and words may hold the mark.
bool CutWordComment(std::string& line, char mark);

class TCustomCfg {
public:
  // A physical line longer than this arrives as several lines.
  static constexpr std::size_t kLinePiece = 4095;

  TCustomCfg() = default;
  virtual ~TCustomCfg() = default;
  TCustomCfg(const TCustomCfg&) = delete;
  TCustomCfg& operator=(const TCustomCfg&) = delete;

  const std::string& GetPath() const { return FPath; }
  // Always refreshes; a new path forces a full read whatever the stamp.
  virtual void SetPath(std::string_view path);
  // Re-reads the file when its stamp changed since the last good read, then
  // fires OnRefresh. On failure the contents of the last good read stay and
  // the next Refresh tries again.
  virtual void Refresh();
  // Drive letters do not occur on this platform: always empty, paths are
  // kept as written.
  const std::string& GetDrive() const { return FDrive; }

  // Fired at the end of every successful Refresh, re-read or not.
  std::function<void(TCustomCfg& sender)> OnRefresh;

protected:
  struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  using TFileHandle = std::unique_ptr<std::FILE, TFileCloser>;

  // Unlocked bodies of SetPath and Refresh, for descendants that wrap them
  // in a lock of their own.
  void DoSetPath(std::string_view path);
  void DoRefresh();

  // Starts a fresh read: forget what the previous read left in progress.
  virtual void Clear() = 0;
  // One comment-free, left-trimmed line, still ending with its line break.
  virtual void ImportCfgLine(std::string& line) = 0;
  // Publishes the fresh read. Readers that build into a separate state
  // swap it in here, so a read that fails half-way shows nothing of itself.
  virtual void CommitRead() {}
  // Reads the open file; the default feeds line pieces to ImportCfgLine.
  virtual void Scan(std::FILE* stream);
  // Cuts the comment, drops leading separators; true when anything is left.
  virtual bool TrimComments(std::string& line);
  // Files read besides the own one (included files) that changed since the
  // last good read: they force a re-read as a changed stamp does.
  virtual bool OtherFilesChanged() const { return false; }
  // The 1-based number of the physical line being imported, in the file
  // being scanned.
  int ScanLineNumber() const { return FScanLine; }

  void SetOpenMode(std::string mode) { FOpenMode = std::move(mode); }
  // The stamp of the file being read (valid inside Scan).
  const TFileStamp& ReadingStamp() const { return FReadingStamp; }
  [[noreturn]] void ThrowScanError() const;

private:
  TFileHandle OpenFile();

  std::string FPath;
  std::string FOpenMode = "r";
  std::string FDrive;
  std::optional<TFileStamp> FLastAge;  // empty: never read
  TFileStamp FReadingStamp;
  int FScanLine = 0;
};
