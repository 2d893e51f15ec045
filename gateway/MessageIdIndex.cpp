/*
 * Keeps, for each message-base key, Message-ID hashes with their message numbers sorted by hash,
 * so a lookup is a binary search. Find fetches or creates the base's entry through Base and
 * refreshes it through Update whenever the caller's stamp changed. It then returns every message
 * number whose hash matches. Base entries are shared pointers, so a base's own lock can be held
 * while FLock is free.
 */
#include "gateway/MessageIdIndex.h"

#include <algorithm>

// FNV-1a: cheap, and good enough where every hit is checked by reading.
std::uint64_t TMessageIdIndex::Hash(std::string_view messageId) {
  // These are the 64-bit FNV-1a offset basis and prime. A collision adds unrelated numbers to
  // Find's result, so callers must check the messages they get.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : messageId) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::shared_ptr<TMessageIdIndex::TBaseIds> TMessageIdIndex::Base(const std::string& key) {
  std::lock_guard<std::mutex> guard(FLock);
  std::shared_ptr<TBaseIds>& ids = FBases[key];
  if (!ids) ids = std::make_shared<TBaseIds>();
  return ids;
}

// A base that kept its first and last indexed numbers where they were only
// had messages appended; any other change (a purge, a renumbering) reads it
// again from the start.
void TMessageIdIndex::Update(TBaseIds& ids, TBaseReader& reader) {
  const std::int32_t count = reader.Count();
  // Suppose ten messages numbered 1 to 10 were indexed and the base now holds twelve. If Number(0)
  // is still 1 and Number(9) still 10, only indices 10 and 11 are read. A base that shrank, or
  // whose end numbers moved, is read again from index 0.
  const bool grew = ids.Indexed > 0 && count >= ids.Indexed && reader.Number(0) == ids.FirstNumber &&
                    reader.Number(ids.Indexed - 1) == ids.LastNumber;
  if (!grew) {
    ids.Entries.clear();
    ids.Indexed = 0;
  }
  const std::size_t old = ids.Entries.size();
  ids.Entries.reserve(old + static_cast<std::size_t>(count - ids.Indexed));
  for (std::int32_t i = ids.Indexed; i < count; ++i)
    if (std::optional<std::string> id = reader.MessageId(i))
      ids.Entries.push_back(TEntry{Hash(*id), reader.Number(i)});
  auto byHash = [](const TEntry& a, const TEntry& b) { return a.Hash < b.Hash; };
  // The new tail is sorted on its own and then merged with the older sorted part, so the whole
  // vector stays ordered by hash, as equal_range needs.
  std::sort(ids.Entries.begin() + static_cast<std::ptrdiff_t>(old), ids.Entries.end(), byHash);
  std::inplace_merge(ids.Entries.begin(), ids.Entries.begin() + static_cast<std::ptrdiff_t>(old),
                     ids.Entries.end(), byHash);
  ids.Entries.shrink_to_fit();
  ids.Indexed = count;
  ids.FirstNumber = count > 0 ? reader.Number(0) : 0;
  ids.LastNumber = count > 0 ? reader.Number(count - 1) : 0;
}

std::vector<std::int32_t> TMessageIdIndex::Find(const std::string& key, const std::string& stamp,
                                                std::string_view messageId, const TOpenBase& open) {
  std::shared_ptr<TBaseIds> ids = Base(key);
  std::lock_guard<std::mutex> guard(ids->Lock);
  // An empty stored stamp always forces a read, so a base never read, or indexed under an empty
  // stamp, is refreshed on every call.
  if (ids->Stamp.empty() || ids->Stamp != stamp) {
    std::unique_ptr<TBaseReader> reader = open();
    // An unreadable base is looked at again next time.
    if (!reader) return {};
    Update(*ids, *reader);
    ids->Stamp = stamp;
  }
  const std::uint64_t hash = Hash(messageId);
  // TEntry{hash, 0} serves only as the search key; the comparison looks at Hash alone.
  auto [first, last] = std::equal_range(
      ids->Entries.begin(), ids->Entries.end(), TEntry{hash, 0},
      [](const TEntry& a, const TEntry& b) { return a.Hash < b.Hash; });
  std::vector<std::int32_t> numbers;
  for (auto it = first; it != last; ++it) numbers.push_back(it->Number);
  return numbers;
}

std::size_t TMessageIdIndex::EntryCount() const {
  std::lock_guard<std::mutex> guard(FLock);
  std::size_t count = 0;
  // Takes FLock and then each base's lock; Find takes a base lock only after Base has released
  // FLock.
  for (const auto& [key, ids] : FBases) {
    std::lock_guard<std::mutex> baseGuard(ids->Lock);
    count += ids->Entries.size();
  }
  return count;
}

// Counts only the entries themselves, not map nodes or spare vector capacity.
std::size_t TMessageIdIndex::EntryBytes() const { return EntryCount() * sizeof(TEntry); }
