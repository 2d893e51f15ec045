// Overview lines of one base as one kind of session renders them (its
// character set and header encoding), valid for one version of the base's
// files, shared by the sessions. Lines are kept in blocks of consecutive
// article numbers, each block compressed once it is full, so an echo of
// 200,000 articles costs a few megabytes, not a record of strings each.
// The server's byte budget bounds all caches together.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What one session last unpacked of a cache: a run of numbers read in order
// unpacks each block once.
struct TOverviewReader {
  std::uint64_t Owner = 0;  // the cache's serial
  std::int32_t Block = -1;
  std::string Text;
  std::vector<std::pair<std::int32_t, std::uint32_t>> Lines;  // number, offset in Text
};

class TOverviewCache {
public:
  static constexpr std::int32_t BlockSize = 64;

  explicit TOverviewCache(std::shared_ptr<std::atomic<std::int64_t>> budget);
  ~TOverviewCache();
  TOverviewCache(const TOverviewCache&) = delete;
  TOverviewCache& operator=(const TOverviewCache&) = delete;

  // Keeps the overview line of an article ("number TAB ... CR LF"), unless
  // the budget is spent; lines come best in ascending order, as XOVER
  // reads them.
  void Keep(std::int32_t number, std::string_view line);
  // Keeps a whole block's lines at once, ascending, all of numbers in block
  // `id` (number / BlockSize): how another thread fills blocks beside the
  // ones a session keeps line by line.
  void KeepBlock(std::int32_t id, std::string_view lines);
  // Whether the block of that article is kept (or being filled).
  bool HoldsBlockOf(std::int32_t number) const;
  // The kept line of that article into `line`; false when not kept.
  bool Find(std::int32_t number, TOverviewReader& reader, std::string& line);
  // Bytes taken from the budget.
  std::int64_t Bytes() const;

private:
  struct TBlock {
    std::string Packed;
    std::uint32_t Size = 0;  // unpacked
  };
  void CloseOpenBlock();
  // Stores a packed block under the lock, if the budget has room.
  void StoreBlock(std::int32_t id, std::string packed, std::uint32_t size);
  static bool UnpackBlock(const TBlock& block, std::string& text,
                          std::vector<std::pair<std::int32_t, std::uint32_t>>& lines);
  static void IndexLines(std::string_view text, std::vector<std::pair<std::int32_t, std::uint32_t>>& lines);
  static bool LineOf(std::int32_t number, std::string_view text,
                     const std::vector<std::pair<std::int32_t, std::uint32_t>>& lines, std::string& line);

  const std::uint64_t FSerial;
  mutable std::mutex FLock;
  std::unordered_map<std::int32_t, TBlock> FBlocks;
  // The block being filled, not packed yet.
  std::int32_t FOpen = -1;
  std::string FOpenText;
  std::vector<std::pair<std::int32_t, std::uint32_t>> FOpenLines;
  // Shared with the server: a session may outlive the server's own list.
  std::shared_ptr<std::atomic<std::int64_t>> FBudget;
  std::int64_t FBytes = 0;  // taken from the budget, under the lock
};
