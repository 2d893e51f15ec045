// Where an article lives by its Message-ID: for each base, the 64-bit hashes
// of its messages' ids with their numbers, sorted, kept in step with the base
// by reading only the messages added since the last look. A hit is only a
// candidate: the caller confirms it by reading the article.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TMessageIdIndex {
public:
  // What the index reads of one base: positions are 0-based and ascend with
  // the message numbers.
  class TBaseReader {
  public:
    virtual ~TBaseReader() = default;
    virtual std::int32_t Count() = 0;
    virtual std::int32_t Number(std::int32_t index) = 0;
    // Nothing when the message cannot be read.
    virtual std::optional<std::string> MessageId(std::int32_t index) = 0;
  };
  // Gives the reader of the base, or nothing when it cannot be opened.
  using TOpenBase = std::function<std::unique_ptr<TBaseReader>()>;

  static std::uint64_t Hash(std::string_view messageId);

  // Numbers of the messages of base `key` whose id hashes as `messageId`
  // does. When `stamp` (the base files' stamps) changed since the last look,
  // the base is opened and its entries brought up to date first.
  std::vector<std::int32_t> Find(const std::string& key, const std::string& stamp,
                                 std::string_view messageId, const TOpenBase& open);

  // Entries kept over all bases, and the bytes they take.
  std::size_t EntryCount() const;
  std::size_t EntryBytes() const;

private:
  struct TEntry {
    std::uint64_t Hash = 0;
    std::int32_t Number = 0;
  };
  struct TBaseIds {
    std::mutex Lock;
    std::string Stamp;
    // Messages read so far, and the numbers that show the base only grew.
    std::int32_t Indexed = 0;
    std::int32_t FirstNumber = 0;
    std::int32_t LastNumber = 0;
    std::vector<TEntry> Entries;
  };
  static void Update(TBaseIds& ids, TBaseReader& reader);
  std::shared_ptr<TBaseIds> Base(const std::string& key);

  mutable std::mutex FLock;
  std::unordered_map<std::string, std::shared_ptr<TBaseIds>> FBases;
};
