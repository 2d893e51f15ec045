#include "gateway/OverviewCache.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>

namespace {

// What a kept block costs beside its packed bytes: the map's node and bucket.
constexpr std::int64_t kBlockCost = 96;

std::atomic<std::uint64_t> NextSerial{1};

}  // namespace

TOverviewCache::TOverviewCache(std::shared_ptr<std::atomic<std::int64_t>> budget)
    : FSerial(NextSerial++), FBudget(std::move(budget)) {}

TOverviewCache::~TOverviewCache() { *FBudget += FBytes; }

std::int64_t TOverviewCache::Bytes() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FBytes;
}

void TOverviewCache::IndexLines(std::string_view text, std::vector<std::pair<std::int32_t, std::uint32_t>>& lines) {
  lines.clear();
  for (std::size_t pos = 0; pos < text.size();) {
    std::int32_t number = 0;
    std::from_chars(text.data() + pos, text.data() + text.size(), number);
    lines.emplace_back(number, static_cast<std::uint32_t>(pos));
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
}

bool TOverviewCache::LineOf(std::int32_t number, std::string_view text,
                            const std::vector<std::pair<std::int32_t, std::uint32_t>>& lines, std::string& line) {
  const auto it = std::lower_bound(lines.begin(), lines.end(), std::make_pair(number, std::uint32_t{0}));
  if (it == lines.end() || it->first != number) return false;
  const std::size_t end = text.find('\n', it->second);
  line.assign(text.substr(it->second, end == std::string_view::npos ? std::string_view::npos : end + 1 - it->second));
  return true;
}

void TOverviewCache::CloseOpenBlock() {
  if (FOpen < 0) return;
  const std::int32_t id = FOpen;
  FOpen = -1;
  if (FOpenText.empty()) return;
  uLongf packedSize = compressBound(static_cast<uLong>(FOpenText.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                reinterpret_cast<const Bytef*>(FOpenText.data()), static_cast<uLong>(FOpenText.size()),
                Z_BEST_SPEED) != Z_OK)
    return;
  packed.resize(packedSize);
  packed.shrink_to_fit();
  const std::int64_t cost = static_cast<std::int64_t>(packed.size()) + kBlockCost;
  auto old = FBlocks.find(id);
  const std::int64_t freed = old == FBlocks.end() ? 0 : static_cast<std::int64_t>(old->second.Packed.size()) + kBlockCost;
  // Past the budget the block is not kept: the cache stays a cache.
  if (FBudget->fetch_sub(cost - freed) < cost - freed) {
    *FBudget += cost - freed;
    return;
  }
  FBytes += cost - freed;
  FBlocks[id] = TBlock{std::move(packed), static_cast<std::uint32_t>(FOpenText.size())};
}

void TOverviewCache::Keep(std::int32_t number, std::string_view line) {
  if (number < 0 || line.empty()) return;
  const std::int32_t id = number / BlockSize;
  std::lock_guard<std::mutex> guard(FLock);
  if (id != FOpen) {
    CloseOpenBlock();
    FOpen = id;
    FOpenText.clear();
    FOpenLines.clear();
    // A block kept before is filled on: unpacked again, packed again when closed.
    if (auto it = FBlocks.find(id); it != FBlocks.end()) {
      FOpenText.resize(it->second.Size);
      uLongf size = it->second.Size;
      if (uncompress(reinterpret_cast<Bytef*>(FOpenText.data()), &size,
                     reinterpret_cast<const Bytef*>(it->second.Packed.data()),
                     static_cast<uLong>(it->second.Packed.size())) != Z_OK)
        FOpenText.clear();
      FOpenText.resize(FOpenText.empty() ? 0 : size);
      IndexLines(FOpenText, FOpenLines);
    }
  }
  // Kept in ascending order only; one out of order is simply not kept.
  if (!FOpenLines.empty() && number <= FOpenLines.back().first) return;
  FOpenLines.emplace_back(number, static_cast<std::uint32_t>(FOpenText.size()));
  FOpenText += line;
  if (number % BlockSize == BlockSize - 1) CloseOpenBlock();
}

bool TOverviewCache::Find(std::int32_t number, TOverviewReader& reader, std::string& line) {
  if (number < 0) return false;
  const std::int32_t id = number / BlockSize;
  // A block unpacked before may have been filled on since: then ask again.
  if (reader.Owner == FSerial && reader.Block == id && LineOf(number, reader.Text, reader.Lines, line)) return true;
  std::lock_guard<std::mutex> guard(FLock);
  if (id == FOpen) return LineOf(number, FOpenText, FOpenLines, line);
  const auto it = FBlocks.find(id);
  if (it == FBlocks.end()) return false;
  reader.Owner = FSerial;
  reader.Block = id;
  reader.Text.resize(it->second.Size);
  uLongf size = it->second.Size;
  if (uncompress(reinterpret_cast<Bytef*>(reader.Text.data()), &size,
                 reinterpret_cast<const Bytef*>(it->second.Packed.data()),
                 static_cast<uLong>(it->second.Packed.size())) != Z_OK) {
    reader.Block = -1;
    return false;
  }
  reader.Text.resize(size);
  IndexLines(reader.Text, reader.Lines);
  return LineOf(number, reader.Text, reader.Lines, line);
}
