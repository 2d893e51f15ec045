#include "gateway/OverviewCache.h"

#include <zstd.h>

#include <algorithm>
#include <charconv>

namespace {

// What a kept block costs beside its packed bytes: the map's node and bucket.
constexpr std::int64_t kBlockCost = 96;

std::atomic<std::uint64_t> NextSerial{1};

// zstd's fastest level: a block packs to a fifth or less of its text and
// unpacks at memory speed, several times faster than deflate.
// Contexts are big to set up: one of each per session thread, kept.
struct TZstdContexts {
  ZSTD_CCtx* Pack = ZSTD_createCCtx();
  ZSTD_DCtx* Unpack = ZSTD_createDCtx();
  ~TZstdContexts() {
    ZSTD_freeCCtx(Pack);
    ZSTD_freeDCtx(Unpack);
  }
};

TZstdContexts& Contexts() {
  thread_local TZstdContexts contexts;
  return contexts;
}

bool Pack(std::string_view text, std::string& packed) {
  packed.resize(ZSTD_compressBound(text.size()));
  const std::size_t size = ZSTD_compressCCtx(Contexts().Pack, packed.data(), packed.size(), text.data(), text.size(), 1);
  if (ZSTD_isError(size)) return false;
  packed.resize(size);
  return true;
}

bool Unpack(std::string_view packed, std::uint32_t size, std::string& text) {
  text.resize(size);
  const std::size_t done = ZSTD_decompressDCtx(Contexts().Unpack, text.data(), size, packed.data(), packed.size());
  return !ZSTD_isError(done) && done == size;
}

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

bool TOverviewCache::UnpackBlock(const TBlock& block, std::string& text,
                                 std::vector<std::pair<std::int32_t, std::uint32_t>>& lines) {
  if (!Unpack(block.Packed, block.Size, text)) return false;
  IndexLines(text, lines);
  return true;
}

void TOverviewCache::CloseOpenBlock() {
  if (FOpen < 0) return;
  const std::int32_t id = FOpen;
  FOpen = -1;
  if (FOpenText.empty()) return;
  std::string packed;
  if (!Pack(FOpenText, packed)) return;
  StoreBlock(id, std::move(packed), static_cast<std::uint32_t>(FOpenText.size()));
}

void TOverviewCache::StoreBlock(std::int32_t id, std::string packed, std::uint32_t size) {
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
  FBlocks[id] = TBlock{std::move(packed), size};
}

void TOverviewCache::KeepBlock(std::int32_t id, std::string_view lines) {
  if (id < 0 || lines.empty()) return;
  // Packed outside the lock: the sessions reading the cache do not wait for it.
  std::string packed;
  if (!Pack(lines, packed)) return;
  std::lock_guard<std::mutex> guard(FLock);
  // A block a session is filling line by line is its own.
  if (id == FOpen) return;
  StoreBlock(id, std::move(packed), static_cast<std::uint32_t>(lines.size()));
}

bool TOverviewCache::HoldsBlockOf(std::int32_t number) const {
  if (number < 0) return false;
  const std::int32_t id = number / BlockSize;
  std::lock_guard<std::mutex> guard(FLock);
  return id == FOpen || FBlocks.contains(id);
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
      if (!UnpackBlock(it->second, FOpenText, FOpenLines)) {
        FOpenText.clear();
        FOpenLines.clear();
      }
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
  if (!UnpackBlock(it->second, reader.Text, reader.Lines)) {
    reader.Block = -1;
    return false;
  }
  return LineOf(number, reader.Text, reader.Lines, line);
}
