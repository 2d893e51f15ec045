/*
 * Tests a per-base cache that maps message ids to message numbers. Each Find names a base key, a
 * stamp and an id, and passes a factory that the index calls to open a reader for that base. The
 * index opens the base on the first lookup and again when the stamp changes, and keeps the base
 * closed while the stamp stays the same. TFakeReader serves numbers and ids from an in-memory
 * TFakeBase and counts opens and id reads. With these counts the tests check that after a changed
 * stamp only appended messages are read, that a rewritten base is read in full, and that an
 * unopenable base is tried again.
 */
#include "gateway/MessageIdIndex.h"

#include <gtest/gtest.h>

namespace {

// A base held in memory; counts what the index reads of it.
struct TFakeBase {
  // Messages are in base order, and the reader's index arguments are positions in this vector.
  // Numbers need not be consecutive.
  std::vector<std::pair<std::int32_t, std::string>> Messages;  // number, id ("" unreadable)
  int Opens = 0;
  int IdReads = 0;
};

class TFakeReader : public TMessageIdIndex::TBaseReader {
public:
  explicit TFakeReader(TFakeBase& base) : FBase(base) {}
  std::int32_t Count() override { return std::int32_t(FBase.Messages.size()); }
  // at() throws on a position past the end, so a read beyond Count fails the test instead of
  // passing silently.
  std::int32_t Number(std::int32_t index) override { return FBase.Messages.at(index).first; }
  std::optional<std::string> MessageId(std::int32_t index) override {
    // The read is counted before the empty check, so an unreadable message still adds one read.
    ++FBase.IdReads;
    const std::string& id = FBase.Messages.at(index).second;
    if (id.empty()) return std::nullopt;
    return id;
  }

private:
  TFakeBase& FBase;
};

class MessageIdIndex : public ::testing::Test {
protected:
  std::vector<std::int32_t> Find(const std::string& key, TFakeBase& base, const std::string& stamp,
                                 const std::string& id) {
    // The factory bumps Opens on each call, so Opens shows how often the index chose to open the
    // base, not how many lookups ran.
    return Index.Find(key, stamp, id, [&]() -> std::unique_ptr<TMessageIdIndex::TBaseReader> {
      ++base.Opens;
      return std::make_unique<TFakeReader>(base);
    });
  }
  TMessageIdIndex Index;
};

TEST_F(MessageIdIndex, FindsEachIdInItsOwnBase) {
  TFakeBase a{{{1, "<a1@x>"}, {2, "<a2@x>"}, {5, ""}, {7, "<shared@x>"}}};
  TFakeBase b{{{3, "<shared@x>"}, {4, "<b4@x>"}}};
  struct Row {
    const char* label;
    const char* key;
    const char* id;
    std::vector<std::int32_t> numbers;
  } rows[] = {
      {"first", "a", "<a1@x>", {1}},
      {"second", "a", "<a2@x>", {2}},
      {"an id of another base", "a", "<b4@x>", {}},
      {"that base", "b", "<b4@x>", {4}},
      {"the same id in two bases", "a", "<shared@x>", {7}},
      {"and in the other", "b", "<shared@x>", {3}},
      {"unknown", "b", "<none@x>", {}},
      {"case is part of the id", "a", "<A1@x>", {}},
  };
  for (const auto& r : rows) {
    // Any key other than "a" selects base b. The rows use only "a" and "b".
    TFakeBase& base = std::string(r.key) == "a" ? a : b;
    EXPECT_EQ(Find(r.key, base, "s1", r.id), r.numbers) << r.label;
  }
  // Each base was read once, the unreadable message included in the count.
  EXPECT_EQ(a.Opens, 1);
  // Base a holds 4 messages, one of them unreadable. Every lookup used stamp s1, so each was read
  // exactly once.
  EXPECT_EQ(a.IdReads, 4);
  EXPECT_EQ(b.Opens, 1);
  // The total is 5 entries: a adds 3 readable ids and b adds 2. The unreadable message 5 has no
  // entry, and the shared id has one entry in each base.
  EXPECT_EQ(Index.EntryCount(), 5u);
  // Caps the average memory per entry at 16 bytes.
  EXPECT_LE(Index.EntryBytes(), Index.EntryCount() * 16);
}

TEST_F(MessageIdIndex, ReadsOnlyWhatABaseGained) {
  TFakeBase a{{{1, "<1@x>"}, {2, "<2@x>"}}};
  EXPECT_EQ(Find("a", a, "s1", "<2@x>"), std::vector<std::int32_t>{2});
  a.Messages.push_back({3, "<3@x>"});
  a.Messages.push_back({4, "<4@x>"});
  // An unchanged stamp does not open the base: the new messages are unseen.
  EXPECT_TRUE(Find("a", a, "s1", "<4@x>").empty());
  EXPECT_EQ(a.Opens, 1);
  // Stamp s2 differs from s1, so the base is opened again. Since messages were only appended, only
  // positions 2 and 3 need reading.
  EXPECT_EQ(Find("a", a, "s2", "<4@x>"), std::vector<std::int32_t>{4});
  EXPECT_EQ(Find("a", a, "s2", "<1@x>"), std::vector<std::int32_t>{1});
  EXPECT_EQ(a.Opens, 2);
  // 2 reads on the first open plus 2 on the second give 4.
  EXPECT_EQ(a.IdReads, 4);  // two at first, then only the two appended
}

TEST_F(MessageIdIndex, ReadsAgainWhenTheBaseWasRewritten) {
  struct Row {
    const char* label;
    std::vector<std::pair<std::int32_t, std::string>> after;
    const char* id;
    std::vector<std::int32_t> numbers;
  } rows[] = {
      {"first messages purged", {{2, "<2@x>"}, {3, "<3@x>"}, {4, "<4@x>"}}, "<2@x>", {2}},
      {"a middle message removed", {{1, "<1@x>"}, {3, "<3@x>"}, {4, "<4@x>"}}, "<2@x>", {}},
      {"renumbered", {{10, "<1@x>"}, {11, "<2@x>"}, {12, "<3@x>"}}, "<3@x>", {12}},
      {"emptied", {}, "<1@x>", {}},
  };
  // Each row starts with a fresh index and a three-message base read under s1, then replaces the
  // base and looks up under s2. Whether messages were purged from the front, removed from the
  // middle, renumbered or all removed, old entries must go and every remaining message must be
  // read. So IdReads and EntryCount both equal the new size.
  for (const auto& r : rows) {
    TMessageIdIndex index;
    TFakeBase base{{{1, "<1@x>"}, {2, "<2@x>"}, {3, "<3@x>"}}};
    auto open = [&]() -> std::unique_ptr<TMessageIdIndex::TBaseReader> {
      return std::make_unique<TFakeReader>(base);
    };
    index.Find("a", "s1", "<1@x>", open);
    base.Messages = r.after;
    // The counter is reset so the check below counts only the reads made by the second Find.
    base.IdReads = 0;
    EXPECT_EQ(index.Find("a", "s2", r.id, open), r.numbers) << r.label;
    EXPECT_EQ(base.IdReads, int(r.after.size())) << r.label;
    EXPECT_EQ(index.EntryCount(), r.after.size()) << r.label;
  }
}

TEST_F(MessageIdIndex, AnUnopenableBaseIsTriedAgain) {
  TFakeBase a{{{1, "<1@x>"}}};
  bool openable = false;
  auto open = [&]() -> std::unique_ptr<TMessageIdIndex::TBaseReader> {
    // A null reader is how the factory reports a base that cannot be opened. That Find then finds
    // nothing.
    if (!openable) return nullptr;
    return std::make_unique<TFakeReader>(a);
  };
  EXPECT_TRUE(Index.Find("a", "s1", "<1@x>", open).empty());
  openable = true;
  // The stamp is still s1, yet the base is opened, so a failed open must not record the stamp as
  // seen.
  EXPECT_EQ(Index.Find("a", "s1", "<1@x>", open), std::vector<std::int32_t>{1});
}

}  // namespace
